// The built-in API table, in its fixed order (the list holds it in reverse), then this
// router's own rows, and the login exceptions.
#include "api/core/api_table.hpp"

#include "api/endpoints/handlers.h"

namespace {

constexpr ApiTableRow kApiTable[] = {
#define TQ_ENDPOINT(path, method, handler, gate, flags) {path, method, handler, gate, flags},
#define TQ_PENDING(path, method, handler, gate, flags) {path, method, nullptr, gate, flags},
#define TQ_EXCEPTION(path, condition)
#include "api/endpoints/endpoints.def"
#include "api/endpoints/own.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION
};

// The built-in list alone: this router's own rows follow it.
constexpr size_t kBuiltinRows = 0
#define TQ_ENDPOINT(path, method, handler, gate, flags) +1
#define TQ_PENDING TQ_ENDPOINT
#define TQ_EXCEPTION(path, condition)
#include "api/endpoints/endpoints.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION
    ;
static_assert(kBuiltinRows == 78);

// The upload lock holds a whole request, decoding included: a row that sends a file or logs
// in has no business with it.
constexpr bool upload_rows_only_change_the_image() {
    for (const ApiTableRow &row : kApiTable)
        if ((row.flags & TQ_UPLOAD_LOCK) && (row.flags & (TQ_SENDS_FILE | TQ_LOGS_IN | TQ_SLOW)))
            return false;
    return true;
}
static_assert(upload_rows_only_change_the_image());

constexpr bool is_exception(const char *gate) {
    return gate != nullptr;
}

constexpr LoginExceptionRow kLoginExceptions[] = {
#define TQ_ENDPOINT(path, method, handler, gate, flags) {is_exception(gate) ? path : nullptr, gate},
#define TQ_PENDING TQ_ENDPOINT
#define TQ_EXCEPTION(path, condition) {path, condition},
#include "api/endpoints/endpoints.def"
#include "api/endpoints/own.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION
};

constexpr size_t count_exceptions() {
    size_t n = 0;
    for (const LoginExceptionRow &row : kLoginExceptions) n += row.path != nullptr;
    return n;
}

// The exceptions without the table's gated rows.
struct Exceptions {
    LoginExceptionRow rows[count_exceptions()];
};
constexpr Exceptions make_exceptions() {
    Exceptions out{};
    size_t n = 0;
    for (const LoginExceptionRow &row : kLoginExceptions)
        if (row.path) out.rows[n++] = row;
    return out;
}
constexpr Exceptions kExceptions = make_exceptions();

}  // namespace

const ApiTableRow *api_builtin_table(size_t *count) {
    *count = sizeof(kApiTable) / sizeof(kApiTable[0]);
    return kApiTable;
}

const LoginExceptionRow *api_login_exceptions(size_t *count) {
    *count = sizeof(kExceptions.rows) / sizeof(kExceptions.rows[0]);
    return kExceptions.rows;
}
