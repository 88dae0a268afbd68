#include "api/endpoints/common/reply.hpp"

namespace endpoints {

void add(json_object *output, const char *key, std::string_view value) {
    value = value.substr(0, value.find('\0'));
    gjson_add_object(output, key,
                     json_object_new_string_len(value.empty() ? "" : value.data(),
                                                static_cast<int>(value.size())));
}

}  // namespace endpoints
