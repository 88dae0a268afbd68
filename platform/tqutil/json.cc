// Member access over json-c. json_object_object_add replaces a namesake's value in its
// own slot, so a replaced member keeps its place in the output.
#include <json-c/json.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "tqutil.h"

namespace {

json_object *member(json_object *obj, const char *key) {
    if (!obj || !key || !json_object_is_type(obj, json_type_object)) return nullptr;
    json_object *value = nullptr;
    return json_object_object_get_ex(obj, key, &value) ? value : nullptr;
}

int clamp_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Adds value under key; value is released when it cannot be added.
int add(json_object *obj, const char *key, json_object *value) {
    if (!obj || !key || !json_object_is_type(obj, json_type_object)) {
        json_object_put(value);
        return -1;
    }
    return json_object_object_add(obj, key, value) == 0 ? 0 : -1;
}

}  // namespace

extern "C" const char *gjson_get_string(struct json_object *obj, const char *key) {
    json_object *value = member(obj, key);
    if (!value || !json_object_is_type(value, json_type_string)) return nullptr;
    return json_object_get_string(value);
}

extern "C" int gjson_get_int(struct json_object *obj, const char *key) {
    json_object *value = member(obj, key);
    if (!value) return 0;
    switch (json_object_get_type(value)) {
        case json_type_int:
            return clamp_int(json_object_get_int64(value));
        case json_type_double:
            return clamp_int(static_cast<long long>(json_object_get_double(value)));
        case json_type_boolean:
            return json_object_get_boolean(value) ? 1 : 0;
        case json_type_string: {
            // Leading number of the text, as atoi reads it, but without its overflow.
            long long v = std::strtoll(json_object_get_string(value), nullptr, 10);
            return clamp_int(v);
        }
        default:
            return 0;
    }
}

extern "C" int gjson_get_boolean(struct json_object *obj, const char *key) {
    json_object *value = member(obj, key);
    if (!value) return 0;
    switch (json_object_get_type(value)) {
        case json_type_boolean:
            return json_object_get_boolean(value) ? 1 : 0;
        case json_type_int:
            return json_object_get_int64(value) != 0;
        case json_type_double:
            return json_object_get_double(value) != 0.0;
        case json_type_string: {
            const char *text = json_object_get_string(value);
            for (const char *yes : {"1", "true", "on", "yes"})
                if (strcasecmp(text, yes) == 0) return 1;
            return 0;
        }
        default:
            return 0;
    }
}

extern "C" int gjson_contain_key(struct json_object *obj, const char *key) {
    if (!obj || !key || !json_object_is_type(obj, json_type_object)) return 0;
    return json_object_object_get_ex(obj, key, nullptr) ? 1 : 0;
}

extern "C" int gjson_add_string(struct json_object *obj, const char *key, const char *value) {
    if (!obj || !key) return -1;
    json_object *text = json_object_new_string(value ? value : "");
    if (!text) return -1;
    return add(obj, key, text);
}

extern "C" int gjson_add_int(struct json_object *obj, const char *key, int value) {
    if (!obj || !key) return -1;
    json_object *number = json_object_new_int(value);
    if (!number) return -1;
    return add(obj, key, number);
}

extern "C" int gjson_add_boolean(struct json_object *obj, const char *key, int value) {
    if (!obj || !key) return -1;
    json_object *flag = json_object_new_boolean(value ? 1 : 0);
    if (!flag) return -1;
    return add(obj, key, flag);
}

extern "C" int gjson_add_double(struct json_object *obj, const char *key, double value) {
    if (!obj || !key) return -1;
    json_object *number = json_object_new_double(value);
    if (!number) return -1;
    return add(obj, key, number);
}

extern "C" int gjson_add_object(struct json_object *obj, const char *key,
                                struct json_object *child) {
    if (!obj || !key) {
        json_object_put(child);
        return -1;
    }
    return add(obj, key, child);
}

extern "C" int gjson_array_add(struct json_object *array, struct json_object *child) {
    if (!array || !json_object_is_type(array, json_type_array)) {
        json_object_put(child);
        return -1;
    }
    if (json_object_array_add(array, child) != 0) {
        json_object_put(child);
        return -1;
    }
    return 0;
}

extern "C" int gjson_array_add_string(struct json_object *array, const char *value) {
    if (!array) return -1;
    json_object *text = json_object_new_string(value ? value : "");
    if (!text) return -1;
    return gjson_array_add(array, text);
}
