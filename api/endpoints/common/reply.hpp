// The failure reply and the text members of answers.
#ifndef API_ENDPOINTS_COMMON_REPLY_HPP
#define API_ENDPOINTS_COMMON_REPLY_HPP

#include <json-c/json.h>

#include <string>
#include <string_view>

#include "tqutil.h"

namespace endpoints {

// Sets "msg" and gives back code, so that a handler can `return fail(out, "...", -4);`.
inline int fail(json_object *output, const char *msg, int code) {
    gjson_add_string(output, "msg", msg);
    return code;
}

// Sets the text member (replacing a namesake in its place), to the value's first NUL as
// the C text of it would read.
inline void add(json_object *output, const char *key, std::string_view value) {
    value = value.substr(0, value.find('\0'));
    gjson_add_object(output, key,
                     json_object_new_string_len(value.empty() ? "" : value.data(),
                                                static_cast<int>(value.size())));
}

}  // namespace endpoints

#endif
