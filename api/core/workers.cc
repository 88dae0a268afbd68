// The eight FastCGI workers and the watchdog that replaces hung or ended ones.
//
// Cancellation is deferred: a hung request is stopped at its next cancellation point
// (the blocking calls it sits in), never inside malloc, stdio or json-c. Every lock a
// request may hold is released by a pthread cleanup handler, which runs on both C
// libraries (glibc also unwinds C++ frames; musl does not).
#include <fcgiapp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "api/core/api_table.hpp"
#include "api/core/internal.hpp"

namespace {

constexpr int kWorkers = 8;
constexpr int64_t kTicksPerSecond = 1000000;

struct Slot {
    pthread_t thread{};
    bool busy = false;
    bool restart = false;
    // The worker's own processor-time clock, and its reading when the request began: a
    // request that waits (for a lock, a command, the network) uses none of it, whatever
    // the other workers burn.
    clockid_t cpu_clock{};
    int64_t start_clock = 0;
    // When the request began (monotonic seconds) and its path: a request that has run past
    // long_request_seconds() is named in the log once, whatever it spent its time on.
    time_t start_wall = 0;
    char path[API_PATH_SIZE] = "";
    bool named = false;
    // Bumped when the watchdog gives the slot to a new thread: a cancelled thread that
    // is still running never writes the slot of its replacement.
    unsigned generation = 0;
    // A guest body being read (core::guest_body_begin): its connection (-1: none), when
    // the watchdog ends the read, and whether it did.
    int body_fd = -1;
    time_t body_deadline = 0;
    bool body_cut = false;
};

// All slot fields are read and written under this lock; it is what makes "cancel only
// while busy" exact, so a cancel never reaches a worker that waits in accept.
pthread_mutex_t g_slot_lock = PTHREAD_MUTEX_INITIALIZER;
Slot g_slots[kWorkers];

pthread_mutex_t g_accept_lock = PTHREAD_MUTEX_INITIALIZER;

// The calling worker's slot and the generation it runs in.
thread_local int t_slot = -1;
thread_local unsigned t_generation = 0;

// Microseconds of processor time on a clock, 64-bit so that it never wraps; 0 when the
// clock cannot be read.
int64_t cpu_time(clockid_t clock) {
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 1000;
}

time_t monotonic_seconds() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return ts.tv_sec;
}

struct SlotLock {
    SlotLock() { pthread_mutex_lock(&g_slot_lock); }
    ~SlotLock() { pthread_mutex_unlock(&g_slot_lock); }
    SlotLock(const SlotLock &) = delete;
    SlotLock &operator=(const SlotLock &) = delete;
};

// Cleanup of a cancelled request: its memory is released and its connection closed, so
// that the web server answers the client instead of waiting for this worker.
void abandon_request(void *arg) {
    auto *req = static_cast<FCGX_Request *>(arg);
    int fd = req->ipcFd;
    req->ipcFd = -1;
    FCGX_Free(req, 0);
    if (fd >= 0) close(fd);
}

// The path's row is looked up here once and passed on to the pipeline and the dispatch.
CORE_PASSES_CANCELLATION void process(const char *content_type, const char *path,
                                      FCGX_Request *req) {
    const ApiTableRow *row = core::find_row(path);
    if (!row || !(row->flags & TQ_UPLOAD_LOCK)) {
        core::process_request(content_type, path, row, req);
        return;
    }
    // One upload after the other, however long each takes.
    core::lock_within(core::CoreLock::upload, -1);
    pthread_cleanup_push(core::unlock_core_lock,
                         reinterpret_cast<void *>(static_cast<intptr_t>(core::CoreLock::upload)));
    core::process_request(content_type, path, row, req);
    pthread_cleanup_pop(1);
}

// One accepted request, from just after accept to the end of the busy state.
void handle(int index, unsigned generation, FCGX_Request *req) {
    pthread_cleanup_push(abandon_request, req);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    const char *content_type = FCGX_GetParam("CONTENT_TYPE", req->envp);
    const char *path = fcgi_request_path(FCGX_GetParam("PATH_INFO", req->envp));
    {
        // As a log line shows it: a control character would start a line of the caller's.
        SlotLock lock;
        Slot &slot = g_slots[index];
        if (slot.generation == generation) {
            size_t n = 0;
            for (; path[n] && n + 1 < sizeof slot.path; ++n) {
                const unsigned char c = static_cast<unsigned char>(path[n]);
                slot.path[n] = c < 0x20 || c == 0x7f ? '?' : path[n];
            }
            slot.path[n] = '\0';
        }
    }
    process(content_type, path, req);
    FCGX_Finish_r(req);
    {
        SlotLock lock;
        if (g_slots[index].generation == generation) g_slots[index].busy = false;
    }
    // From here the watchdog leaves this worker alone; a cancel it sent before acts now.
    pthread_testcancel();
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_cleanup_pop(0);
}

void worker_loop(int index, unsigned &generation) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    clockid_t own_clock;
    if (pthread_getcpuclockid(pthread_self(), &own_clock) != 0)
        own_clock = CLOCK_PROCESS_CPUTIME_ID;
    {
        SlotLock lock;
        generation = g_slots[index].generation;
        g_slots[index].cpu_clock = own_clock;
    }
    t_slot = index;
    t_generation = generation;
    FCGX_Request req;
    FCGX_InitRequest(&req, 0, 0);
    for (;;) {
        {
            SlotLock lock;
            if (g_slots[index].generation != generation) return;
            g_slots[index].restart = false;
            g_slots[index].busy = false;
        }
        pthread_mutex_lock(&g_accept_lock);
        int rc = FCGX_Accept_r(&req);
        pthread_mutex_unlock(&g_accept_lock);
        {
            SlotLock lock;
            Slot &slot = g_slots[index];
            if (slot.generation != generation) return;
            if (rc < 0) {
                slot.restart = true;
                return;
            }
            slot.start_clock = cpu_time(own_clock);
            slot.start_wall = monotonic_seconds();
            slot.path[0] = '\0';
            slot.named = false;
            slot.body_fd = -1;
            slot.body_cut = false;
            slot.busy = true;
        }
        handle(index, generation, &req);
    }
}

bool start_worker(int index) {
    pthread_t t;
    int rc = pthread_create(&t, nullptr, fcgi_worker,
                            reinterpret_cast<void *>(static_cast<intptr_t>(index)));
    if (rc != 0) {
        syslog(LOG_ERR, "[%5d] %s worker %d not started: %s\n", 393, "tq-sdk>>", index,
               std::strerror(rc));
        return false;
    }
    SlotLock lock;
    g_slots[index].thread = t;
    pthread_detach(t);
    return true;
}

// One pass over the slots. Returns after at most one cancellation pause per slot.
void watchdog_pass(int threshold, int long_seconds) {
    const time_t now = monotonic_seconds();
    for (int i = 0; i < kWorkers; ++i) {
        bool cancelled = false;
        bool restart;
        char long_path[API_PATH_SIZE] = "";
        {
            SlotLock lock;
            Slot &slot = g_slots[i];
            // Waiting (a plug-in that sleeps, a lock) is left alone, but named.
            if (slot.busy && !slot.named && now - slot.start_wall > long_seconds) {
                slot.named = true;
                std::memcpy(long_path, slot.path, sizeof long_path);
            }
            // The connection stays open for the answer; only its reading side ends.
            if (slot.busy && slot.body_fd >= 0 && now >= slot.body_deadline) {
                shutdown(slot.body_fd, SHUT_RD);
                slot.body_fd = -1;
                slot.body_cut = true;
            }
            // Read only while busy: the thread is alive and the clock is its own.
            if (slot.busy &&
                core::past_threshold(slot.start_clock, cpu_time(slot.cpu_clock), threshold)) {
                pthread_cancel(slot.thread);
                slot.busy = false;
                slot.body_fd = -1;
                slot.restart = true;
                ++slot.generation;
                cancelled = true;
            }
        }
        // Logged outside the slot lock: the log may keep us waiting.
        if (long_path[0])
            syslog(LOG_WARNING, "[%5d] %s worker %d: %s running for more than %d s\n", 397,
                   "tq-sdk>>", i, long_path, long_seconds);
        if (cancelled) sleep(1);
        {
            SlotLock lock;
            restart = g_slots[i].restart;
        }
        if (restart && start_worker(i)) {
            SlotLock lock;
            g_slots[i].restart = false;
        }
    }
}

extern "C" void ignore_signal(int) {}

// The session sweep reads every session file: on its own low-priority thread, so that
// however long it takes the watchdog never waits for it.
extern "C" void *sweeper(void *) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    for (;;) {
        session_sweep(std::time(nullptr));
        struct timespec pause = {2, 0};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

void start_sweeper() {
    pthread_t t;
    if (pthread_create(&t, nullptr, sweeper, nullptr) != 0) {
        syslog(LOG_ERR, "[%5d] %s session sweep not started\n", 396, "tq-sdk>>");
        return;
    }
    pthread_detach(t);
}

}  // namespace

namespace core {

bool past_threshold(int64_t start_clock, int64_t now_clock, int threshold) {
    const int64_t whole_seconds = (now_clock - start_clock) / kTicksPerSecond;
    return static_cast<double>(whole_seconds) > static_cast<double>(threshold);
}

bool guest_body_begin(int fd) {
    // A body that arrives at once gives its place back within a moment, so a request waits
    // a little for one: only bodies that are held back keep the places taken.
    for (int tries = 0;; ++tries) {
        {
            SlotLock lock;
            if (t_slot < 0 || g_slots[t_slot].generation != t_generation) return false;
            int reading = 0;
            for (const Slot &slot : g_slots)
                if (slot.busy && slot.body_fd >= 0) ++reading;
            if (reading < kGuestBodiesMax) {
                Slot &slot = g_slots[t_slot];
                slot.body_fd = fd;
                slot.body_deadline = monotonic_seconds() + kGuestBodySeconds;
                slot.body_cut = false;
                return true;
            }
        }
        if (tries == kGuestBodyWaitMs / 20) return false;
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool guest_body_end() {
    SlotLock lock;
    if (t_slot < 0 || g_slots[t_slot].generation != t_generation) return false;
    Slot &slot = g_slots[t_slot];
    slot.body_fd = -1;
    return slot.body_cut;
}

int watchdog_threshold() {
#ifdef TQ_TEST_HOOKS
    // Test builds only: lets a test see a replacement without burning half a minute.
    if (const char *v = std::getenv("TQ_WATCHDOG_THRESHOLD")) {
        char *end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 0 && n < 100000) return static_cast<int>(n);
    }
#endif
    return TQ_WATCHDOG_THRESHOLD;
}

int long_request_seconds() {
#ifdef TQ_TEST_HOOKS
    // Test builds only: lets a test see a request named without waiting minutes.
    if (const char *v = std::getenv("TQ_LONG_REQUEST_SECONDS")) {
        char *end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 0 && n < 100000) return static_cast<int>(n);
    }
#endif
    return kLongRequestSeconds;
}

// Starts the workers and runs the watchdog on the calling thread, forever.
[[noreturn]] void run_workers() {
    // A client that went away must not end the process. A handler rather than SIG_IGN,
    // so that children started by handlers get the default disposition back.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = ignore_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);

    const int threshold = watchdog_threshold();
    const int long_seconds = long_request_seconds();
    {
        SlotLock lock;
        for (Slot &s : g_slots) s = Slot{};
    }
    FCGX_Init();
    for (int i = 0; i < kWorkers; ++i)
        if (!start_worker(i)) {
            SlotLock lock;
            g_slots[i].restart = true;
        }
    start_sweeper();
    for (;;) {
        watchdog_pass(threshold, long_seconds);
        struct timespec pause = {2, 0};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace core

extern "C" const char *fcgi_request_path(const char *path_info) {
    if (!path_info) return "empty";
    if (std::strncmp(path_info, "/api", 4) == 0) return path_info + 4;
    return path_info;
}

extern "C" CORE_PASSES_CANCELLATION void *fcgi_worker(void *arg) {
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    unsigned generation = 0;
    // Cancellation on glibc: the unwinding must reach the thread's start.
    tq::edge_pass([&] { worker_loop(index, generation); },
                  [&](const char *) {
                      syslog(LOG_ERR, "[%5d] %s worker %d ended on a failure\n", 394, "tq-sdk>>",
                             index);
                      SlotLock lock;
                      if (g_slots[index].generation == generation) g_slots[index].restart = true;
                  });
    return nullptr;
}
