// What the core's files share among themselves (not exported).
#ifndef API_CORE_INTERNAL_HPP
#define API_CORE_INTERNAL_HPP

#include <pthread.h>
#include <stdint.h>

#include "api/core/api_table.hpp"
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

// A built-in entry point: call_handler, under the writer lock when writer (within the bound;
// else kBusy), however the entry point was called.
CORE_PASSES_CANCELLATION int call_builtin(api_handler_t handler, const char *path, bool writer,
                                          json_object *input, json_object *output);

// The built-in row of path; null for any other path (plug-ins, unknown).
const ApiTableRow *find_row(const char *path);

// The handling of one request whose row (null: not a built-in path) the worker looked up.
CORE_PASSES_CANCELLATION void process_request(const char *content_type, const char *path,
                                              const ApiTableRow *row, FCGX_Request *req);

// The pipeline's dispatch: the built-in row's handler, or else the plug-ins' (reloading
// them when their directory changed), under the core locks they need. True when a handler
// ran that may have changed something (a writing built-in, any plug-in handler).
CORE_PASSES_CANCELLATION bool dispatch(const ApiTableRow *row, const char *path, json_object *input,
                                       json_object *output);
// The same, looking the row up.
CORE_PASSES_CANCELLATION bool dispatch(const char *path, json_object *input, json_object *output);

// Counts this start in /var/run/api.starts and logs the count from the second start on.
unsigned note_start();

// Starts the eight workers, then runs the watchdog on the calling thread.
[[noreturn]] void run_workers();

// A body read for a caller that is not logged in: the web server streams it as it comes,
// so a client that sends it slowly would hold a worker. At most kGuestBodiesMax workers
// read such bodies at once, and the watchdog ends each read kGuestBodySeconds after it
// began (it shuts the connection's reading side: the decoder sees the body end).
constexpr int kGuestBodiesMax = 4;
constexpr int kGuestBodySeconds = 10;
constexpr int kGuestBodyWaitMs = 1000;
// Takes a place for the calling worker's request on connection fd, waiting up to
// kGuestBodyWaitMs for one; false when all stayed taken (nothing read then).
bool guest_body_begin(int fd);
// Gives the place back; true when the watchdog ended the read (the body is cut).
bool guest_body_end();

// Hang threshold of the watchdog in whole seconds of processor time.
int watchdog_threshold();
// Wall time after which a request still running is named in the log (not cancelled): longer
// than any of the bounded waits of common/waits.hpp but opkg's.
constexpr int kLongRequestSeconds = 120;
int long_request_seconds();
// True when a request that began at start_clock (microseconds of its worker's processor
// time) has run past the threshold: whole seconds first, then "more than".
bool past_threshold(int64_t start_clock, int64_t now_clock, int threshold);

// pthread cleanup routine: lets go of a core lock (argument: its CoreLock, as an integer
// cast to a pointer) once.
void unlock_core_lock(void *lock);

// A place among the slow requests for the calling thread: false when all are taken.
bool slow_enter();
void slow_leave();
// Cleanup of a cancelled request (no argument): lets go of every core lock and the slow
// place the thread holds, however often it took them.
void release_request_locks(void *);

// Drops what the handler answered so far and answers "msg" "busy"; kBusy.
int busy_answer(json_object *output);

// body()'s result, run with a place among the slow requests when slow and the writer lock
// when it changes settings; neither to be had: kBusy with "msg" "busy", body not run. A
// body whose pause lost the writer lock answers kBusy too, whatever it returned.
template <class Body>
CORE_PASSES_CANCELLATION int run_guarded(bool slow, bool changes, json_object *output,
                                         Body &&body) {
    if (slow && !slow_enter()) return busy_answer(output);
    if (changes && !writer_lock_within(lock_wait_ms())) {
        if (slow) slow_leave();
        return busy_answer(output);
    }
    int result = 0;
    pthread_cleanup_push(release_request_locks, nullptr);
    result = body();
    if (changes) {
        if (writer_lost()) result = busy_answer(output);
        writer_unlock();
    }
    if (slow) slow_leave();
    pthread_cleanup_pop(0);
    return result;
}

}  // namespace core

#endif
