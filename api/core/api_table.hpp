// The rows of the built-in API table and the login exceptions, made from the endpoint list.
#ifndef API_CORE_API_TABLE_HPP
#define API_CORE_API_TABLE_HPP

#include <stddef.h>

#include "api/core/core.h"

// What the core does around a handler (the flags column of the endpoint list).
enum EndpointFlag : unsigned {
    TQ_READS = 0,
    TQ_SYNC_AFTER = 1u << 0,
    TQ_LOGS_IN = 1u << 1,
    TQ_LOGS_OUT = 1u << 2,
    TQ_UPLOAD_LOCK = 1u << 3,
    TQ_SENDS_FILE = 1u << 4,
    TQ_WRITER_LOCK = 1u << 5,
    TQ_SLOW = 1u << 6,
    TQ_NO_INPUT = 1u << 7,
};

// The gate column's value of a row that needs a logged-in session.
#define TQ_GATED nullptr

struct ApiTableRow {
    const char *path;
    const char *method;
    api_handler_t handler;  // null: not built yet, answers -3 and is never passed to plug-ins
    const char *gate;       // login exception's condition word, or null: needs a login
    unsigned flags;         // EndpointFlag bits
};

struct LoginExceptionRow {
    const char *path;
    const char *condition;
};

// The 78 rows of the built-in table in their fixed order, then this router's own rows.
const ApiTableRow *api_builtin_table(size_t *count);
// The login exceptions: the table's rows with a condition word, then those without a
// built-in handler.
const LoginExceptionRow *api_login_exceptions(size_t *count);

#endif
