#ifndef API_CORE_API_TABLE_H
#define API_CORE_API_TABLE_H

#include <stddef.h>

struct json_object;

using ApiHandler = int (*)(struct json_object *input, struct json_object *output);

struct ApiTableRow {
    const char *path;
    const char *method;
    ApiHandler handler;
};

// The 78 rows of the built-in table in their fixed order.
const ApiTableRow *api_builtin_table(size_t *count);

// What a handler that is not built yet does: the request answers exactly as one for a
// path that no handler serves.
extern "C" int api_handler_missing(struct json_object *input, struct json_object *output);

#endif
