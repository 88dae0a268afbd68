/* C on purpose: here glibc's pthread_cleanup_push registers a jump buffer. A forced
 * unwind that finds frames without unwind data ends at the newest such buffer (instead
 * of at the thread's start, skipping every C++ cleanup above the handler); from here
 * the unwinding goes on normally. Built with unwind tables for that reason. */
#include "api/core/handler_edge.h"

#include <pthread.h>
#include <stddef.h>

static void nothing(void *arg) {
    (void)arg;
}

/* Left out of the address sanitizer: its bookkeeping before the resumed unwinding trips
 * over the frames the cancellation already left (as in the core's other such frames). */
__attribute__((no_sanitize("address"))) int core_call_handler_edge(api_handler_t handler,
                                                                   struct json_object *input,
                                                                   struct json_object *output) {
    int result;
    pthread_cleanup_push(nothing, NULL);
    result = handler(input, output);
    pthread_cleanup_pop(0);
    return result;
}
