#include "api/endpoints/common/input.hpp"

namespace endpoints {

int required(json_object *input, json_object *output, const char *name, const char *what) {
    if (gjson_contain_key(input, name)) return 0;
    std::string msg = what ? what : name;
    msg += " missing";
    gjson_add_string(output, "msg", msg.c_str());
    return -5;
}

std::string text(json_object *input, const char *name) {
    const char *v = gjson_get_string(input, name);
    return v ? v : "";
}

bool storable(std::string_view text, std::size_t max) {
    if (text.size() > max) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool storable_members(json_object *input, std::initializer_list<TextLimit> limits) {
    for (const TextLimit &l : limits) {
        const char *v = gjson_contain_key(input, l.member) ? gjson_get_string(input, l.member) : "";
        if (!storable(v ? v : "", l.max)) return false;
    }
    return true;
}

}  // namespace endpoints
