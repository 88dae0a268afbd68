/* Handlers of the built-in API table, one per path: "/router/login" -> api_router_login.
 * Contract: (input object, all parameters as strings; empty output object) -> "code".
 * Declared from endpoints.def: a row names a handler that must be defined under that name. */
#ifndef API_HANDLERS_H
#define API_HANDLERS_H

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

#define TQ_ENDPOINT(path, method, handler, gate, flags) \
    int handler(struct json_object *input, struct json_object *output);
#define TQ_PENDING(path, method, handler, gate, flags)
#define TQ_EXCEPTION(path, condition)
#include "api/endpoints/endpoints.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
