// The built-in endpoints as their groups define them: one function per row of the endpoint
// list, named as the row's handler. Code inside api calls these; the exported C entry
// points of the same names (handlers.h) run them under the one guard.
// Contract: (input object, all parameters as strings; empty output object) -> "code".
#ifndef API_ENDPOINTS_HANDLERS_HPP
#define API_ENDPOINTS_HANDLERS_HPP

#include "api/core/core.h"

struct json_object;

namespace handlers API_LOCAL {

#define TQ_ENDPOINT(path, method, handler, gate, flags) \
    int handler(json_object *input, json_object *output);
#define TQ_PENDING(path, method, handler, gate, flags)
#define TQ_EXCEPTION(path, condition)
#include "api/endpoints/endpoints.def"
#include "api/endpoints/own.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION

}  // namespace API_LOCAL

#endif
