/* Calling a handler so that a cancellation of the worker can pass through handler code
 * built without unwind tables (plug-ins in C usually are). */
#ifndef API_CORE_HANDLER_EDGE_H
#define API_CORE_HANDLER_EDGE_H

#include "api/core/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* handler(input, output). On glibc a cancellation that cannot unwind through the
 * handler's frames jumps back to here and goes on unwinding through the caller's frames,
 * so that their cleanup (locks, connection) still runs. */
int core_call_handler_edge(api_handler_t handler, struct json_object *input,
                           struct json_object *output);

#ifdef __cplusplus
}
#endif

#endif
