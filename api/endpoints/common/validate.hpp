// Checks of the free texts a request asks the router to store.
#ifndef API_ENDPOINTS_COMMON_VALIDATE_HPP
#define API_ENDPOINTS_COMMON_VALIDATE_HPP

#include <json-c/json.h>

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "tqutil.h"

namespace endpoints {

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
