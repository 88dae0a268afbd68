// The failure reply and the required-member check every handler uses.
#ifndef API_ENDPOINTS_COMMON_REPLY_HPP
#define API_ENDPOINTS_COMMON_REPLY_HPP

#include <json-c/json.h>

#include <initializer_list>

#include "tqutil.h"

namespace endpoints {

// Sets "msg" and gives back code, so that a handler can `return fail(out, "...", -4);`.
inline int fail(json_object *output, const char *msg, int code) {
    gjson_add_string(output, "msg", msg);
    return code;
}

// True when the input holds every one of the members.
inline bool has_members(json_object *input, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (!gjson_contain_key(input, n)) return false;
    return true;
}

}  // namespace endpoints

#endif
