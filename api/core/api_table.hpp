// The rows of the built-in API table, made from the endpoint list.
#ifndef API_CORE_API_TABLE_HPP
#define API_CORE_API_TABLE_HPP

#include <stddef.h>

#include "api/core/core.h"

struct ApiTableRow {
    const char *path;
    const char *method;
    api_handler_t handler;  // null: not built yet, answers -3 and is never passed to plug-ins
    bool read_only;         // changes nothing, so no flush is needed after it
};

// The 78 rows of the built-in table in their fixed order.
const ApiTableRow *api_builtin_table(size_t *count);

#endif
