// The failure reply and the text members of answers.
#ifndef API_ENDPOINTS_COMMON_REPLY_HPP
#define API_ENDPOINTS_COMMON_REPLY_HPP

#include <json-c/json.h>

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
void add(json_object *output, const char *key, std::string_view value);

}  // namespace endpoints

#endif
