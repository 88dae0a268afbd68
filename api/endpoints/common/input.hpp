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
int required(json_object *input, json_object *output, const char *name, const char *what = nullptr);

// The member's text; "" when it is absent (or not a text).
std::string text(json_object *input, const char *name);

// A member's text that is absent (null) or empty.
inline bool is_empty(const char *text) {
    return !text || !*text;
}

// The member read as a flag: "1", "true", "on" and "yes" in any case are true.
inline bool flag(json_object *input, const char *name) {
    return gjson_get_boolean(input, name) != 0;
}

// True when text may be stored: at most max bytes and no control character. netifd writes
// such values one per line into the configuration files it generates (the supplicant's,
// the access point's), so a line end would start a line of the sender's choosing.
bool storable(std::string_view text, std::size_t max);

struct TextLimit {
    const char *member;
    std::size_t max;
};

// True when every one of the members that the input holds is storable within its limit.
bool storable_members(json_object *input, std::initializer_list<TextLimit> limits);

}  // namespace endpoints

#endif
