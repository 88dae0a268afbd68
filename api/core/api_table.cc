// The built-in API table, in its fixed order (the list holds it in reverse).
#include "api/core/api_table.hpp"

#include "api/endpoints/handlers.h"

namespace {

[[maybe_unused]] constexpr bool TQ_READS = true;
[[maybe_unused]] constexpr bool TQ_WRITES = false;

constexpr ApiTableRow kApiTable[] = {
#define TQ_ENDPOINT(path, method, handler, access) {path, method, handler, access},
#define TQ_PENDING(path, method, handler, access) {path, method, nullptr, access},
#include "api/endpoints/endpoints.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
};

static_assert(sizeof(kApiTable) / sizeof(kApiTable[0]) == 78);

}  // namespace

const ApiTableRow *api_builtin_table(size_t *count) {
    *count = sizeof(kApiTable) / sizeof(kApiTable[0]);
    return kApiTable;
}
