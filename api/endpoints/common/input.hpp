// Reading a request's members: the "<name> missing" check, the text and flag readers, and
// the checks of free texts a request asks the router to store. Members reach the handlers
// as strings (the pipeline makes them so).
#ifndef API_ENDPOINTS_COMMON_INPUT_HPP
#define API_ENDPOINTS_COMMON_INPUT_HPP

#include <json-c/json.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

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

// True when text may be stored: at most max bytes and no control character. netifd writes
// such values one per line into the configuration files it generates (the supplicant's,
// the access point's), so a line end would start a line of the sender's choosing.
inline bool storable(std::string_view text, std::size_t max) {
    if (text.size() > max) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

struct TextLimit {
    const char *member;
    std::size_t max;
};

// True when every one of the members that the input holds is storable within its limit.
inline bool storable_members(json_object *input, std::initializer_list<TextLimit> limits) {
    for (const TextLimit &l : limits) {
        const char *v = gjson_contain_key(input, l.member) ? gjson_get_string(input, l.member) : "";
        if (!storable(v ? v : "", l.max)) return false;
    }
    return true;
}

}  // namespace endpoints

#endif
