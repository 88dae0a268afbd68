#ifndef API_CORE_API_TABLE_H
#define API_CORE_API_TABLE_H

#include <stddef.h>

struct json_object;

using ApiHandler = int (*)(struct json_object *input, struct json_object *output);

struct ApiTableRow {
    const char *path;
    const char *method;
    ApiHandler handler;  // null: not built yet, answers -3 and is never passed to plug-ins
    bool read_only;      // changes nothing, so no flush is needed after it
};

// The 78 rows of the built-in table in their fixed order.
const ApiTableRow *api_builtin_table(size_t *count);

#endif
