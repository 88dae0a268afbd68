/* The exported entry points of the built-in API table, one per path: "/router/login" ->
 * api_router_login. Plug-ins and other programs call them by name; each runs the group's
 * function of the same name (handlers.hpp) under one guard, so that a failure inside
 * answers -500 "internal error" instead of escaping.
 * Contract: (input object, all parameters as strings; empty output object) -> "code". */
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
#include "api/endpoints/own.def"
#undef TQ_ENDPOINT
#undef TQ_PENDING
#undef TQ_EXCEPTION

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
