// Reading a request's members: the "<name> missing" check and the text and flag readers.
// Members reach the handlers as strings (the pipeline makes them so).
#ifndef API_ENDPOINTS_COMMON_INPUT_HPP
#define API_ENDPOINTS_COMMON_INPUT_HPP

#include <json-c/json.h>

#include <string>

#include "tqutil.h"

namespace endpoints {

// 0 when the input has the member; else "msg" "<what> missing" (what: the member's name
// unless given) and -5, so that a handler can write
// `if (int r = required(input, output, "ssid")) return r;`.
inline int required(json_object *input, json_object *output, const char *name,
                    const char *what = nullptr) {
    if (gjson_contain_key(input, name)) return 0;
    std::string msg = what ? what : name;
    msg += " missing";
    gjson_add_string(output, "msg", msg.c_str());
    return -5;
}

// The member's text; "" when it is absent (or not a text).
inline std::string text(json_object *input, const char *name) {
    const char *v = gjson_get_string(input, name);
    return v ? v : "";
}

// The member read as a flag: "1", "true", "on" and "yes" in any case are true.
inline bool flag(json_object *input, const char *name) {
    return gjson_get_boolean(input, name) != 0;
}

}  // namespace endpoints

#endif
