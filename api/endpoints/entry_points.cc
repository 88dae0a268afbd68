// The exported entry points, made from the endpoint list: each calls its group's function
// through the core's handler guard, so that every built-in path fails inside the same way,
// and a row that changes settings runs under the writer lock however it is called (by the
// dispatch or by a plug-in).
#include "api/core/internal.hpp"
#include "api/endpoints/handlers.h"
#include "api/endpoints/handlers.hpp"

#define TQ_ENDPOINT(path, method, handler, gate, flags)                                          \
    extern "C" int handler(json_object *input, json_object *output) {                            \
        return core::call_builtin(handlers::handler, path, ((flags)&TQ_WRITER_LOCK) != 0, input, \
                                  output);                                                       \
    }
#define TQ_PENDING(path, method, handler, gate, flags)
#define TQ_EXCEPTION(path, condition)
#include "api/endpoints/endpoints.def"
#include "api/endpoints/own.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION
