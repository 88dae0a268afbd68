// The router model test. The endpoints compare model names both ways, so the choice is
// made at each call: model_is (exact, as strcmp) or model_is_nocase (as strcasecmp).
// get_model_name never gives null ("" when the model is unknown, which matches nothing).
#ifndef API_ENDPOINTS_COMMON_MODEL_HPP
#define API_ENDPOINTS_COMMON_MODEL_HPP

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "tqutil.h"

namespace endpoints {

inline bool model_is(const char *model, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (std::strcmp(model, n) == 0) return true;
    return false;
}

inline bool model_is_nocase(const char *model, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (strcasecmp(model, n) == 0) return true;
    return false;
}

// The same tests on this router's own model (get_model_name of libtqutil).
inline bool router_is(std::initializer_list<const char *> names) {
    return model_is(get_model_name(), names);
}
inline bool router_is_nocase(std::initializer_list<const char *> names) {
    return model_is_nocase(get_model_name(), names);
}

}  // namespace endpoints

#endif
