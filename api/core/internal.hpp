// What the core's files share among themselves (not exported).
#ifndef API_CORE_INTERNAL_HPP
#define API_CORE_INTERNAL_HPP

#include <pthread.h>
#include <stdint.h>

#include "api/core/core.h"
#include "api/core/locks.hpp"
#include "tqedge.hpp"
#include "tqutil.h"

namespace core {

constexpr int kHandlerFault = API_INTERNAL_ERROR;

// Functions that let glibc's cancellation unwinding pass through (see tqedge.hpp).
#define CORE_PASSES_CANCELLATION TQ_PASSES_CANCELLATION

// Calls a handler; an exception never leaves it (the thread's cancellation still does):
// then the output holds only "msg" "internal error" and the result is kHandlerFault.
// Every built-in entry point and every plug-in handler runs under it.
CORE_PASSES_CANCELLATION int call_handler(api_handler_t handler, const char *path,
                                          json_object *input, json_object *output);

// Step 7 of the pipeline: built-in table, then the plug-ins (reloading them when their
// directory changed), under the locks the plug-in list needs. True when a handler ran
// that may have changed something (a writing built-in, any plug-in handler).
bool dispatch(const char *path, json_object *input, json_object *output);

// Counts this start in /var/run/api.starts and logs the count from the second start on.
unsigned note_start();

// Starts the eight workers, then runs the watchdog on the calling thread.
[[noreturn]] void run_workers();

// Hang threshold of the watchdog in whole seconds of processor time.
int watchdog_threshold();
// True when a request that began at start_clock (microseconds of its worker's processor
// time) has run past the threshold: whole seconds first, then "more than".
bool past_threshold(int64_t start_clock, int64_t now_clock, int threshold);

// pthread cleanup routines (arguments: the lock).
void unlock_mutex(void *mutex);
void unlock_rwlock(void *rwlock);

// A place among the slow requests for the calling thread: false when all are taken.
bool slow_enter();
void slow_leave();
// Cleanup of a cancelled request (no argument): lets go of the writer lock and the slow
// place the thread holds, however often it took them.
void release_request_locks(void *);

// "code" and "msg" of a slow request refused because the others hold their places, or of a
// change that waited kWriterWaitMs for the writer lock.
constexpr int kBusy = -503;

// body()'s result, run with a place among the slow requests when slow and the writer lock
// when it changes settings; neither to be had: kBusy with "msg" "busy", body not run.
template <class Body>
CORE_PASSES_CANCELLATION int run_guarded(bool slow, bool changes, json_object *output,
                                         Body &&body) {
    if (slow && !slow_enter()) {
        gjson_add_string(output, "msg", "busy");
        return kBusy;
    }
    if (changes && !writer_lock_within(kWriterWaitMs)) {
        if (slow) slow_leave();
        gjson_add_string(output, "msg", "busy");
        return kBusy;
    }
    int result = 0;
    pthread_cleanup_push(release_request_locks, nullptr);
    result = body();
    if (changes) writer_unlock();
    if (slow) slow_leave();
    pthread_cleanup_pop(0);
    return result;
}

}  // namespace core

#endif
