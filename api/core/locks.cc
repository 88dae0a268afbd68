// The core's locks, the check of their order, and the count of slow requests in flight.
#include "api/core/locks.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#ifdef TQ_LOCK_ORDER_CHECK
#include <cstdio>
#include <cstdlib>
#endif

#include "api/core/internal.hpp"

namespace {

constexpr int kLocks = 4;

pthread_mutex_t g_upload_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_custom_api_lock = PTHREAD_MUTEX_INITIALIZER;
// Every use of the plug-in list (and of the handlers and libraries behind it) holds this
// for reading; a reload holds it for writing, so nothing in use is ever released.
pthread_rwlock_t g_plugin_rw = PTHREAD_RWLOCK_INITIALIZER;
pthread_mutex_t g_writer_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> g_slow_requests{0};

// How often the calling thread took each core lock (a plug-in handler may call a built-in
// that takes the same one), and a slow place.
thread_local int t_depth[kLocks] = {};
thread_local int t_slow_depth = 0;
thread_local bool t_writer_lost = false;

int &depth(core::CoreLock lock) {
    return t_depth[static_cast<int>(lock)];
}

#ifdef TQ_LOCK_ORDER_CHECK
const char *lock_name(int rank) {
    static const char *const names[kLocks] = {"upload lock", "custom API lock", "plug-in list",
                                              "writer lock"};
    return names[rank];
}

// Before a lock the thread does not hold yet: none after it in the order may be held.
void check_order(core::CoreLock taking) {
    for (int later = static_cast<int>(taking) + 1; later < kLocks; ++later) {
        if (t_depth[later] == 0) continue;
        std::fprintf(stderr, "api: lock order broken: %s taken while holding %s\n",
                     lock_name(static_cast<int>(taking)), lock_name(later));
        std::abort();
    }
}
#else
inline void check_order(core::CoreLock) {}
#endif

timespec deadline(int ms) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

// The lock's own call, bounded unless ms < 0; 0 when taken.
int take(core::CoreLock lock, int ms) {
    pthread_mutex_t *mutex = lock == core::CoreLock::upload       ? &g_upload_lock
                             : lock == core::CoreLock::custom_api ? &g_custom_api_lock
                             : lock == core::CoreLock::writer     ? &g_writer_lock
                                                                  : nullptr;
    if (ms < 0) return mutex ? pthread_mutex_lock(mutex) : pthread_rwlock_rdlock(&g_plugin_rw);
    const timespec until = deadline(ms);
    int rc;
    do {
        rc = mutex ? pthread_mutex_timedlock(mutex, &until)
                   : pthread_rwlock_timedrdlock(&g_plugin_rw, &until);
    } while (rc == EINTR);
    return rc;
}

void give_back(core::CoreLock lock) {
    switch (lock) {
        case core::CoreLock::upload:
            pthread_mutex_unlock(&g_upload_lock);
            break;
        case core::CoreLock::custom_api:
            pthread_mutex_unlock(&g_custom_api_lock);
            break;
        case core::CoreLock::plugin_list:
            pthread_rwlock_unlock(&g_plugin_rw);
            break;
        case core::CoreLock::writer:
            pthread_mutex_unlock(&g_writer_lock);
            break;
    }
}

}  // namespace

namespace core {

int lock_wait_ms() {
#ifdef TQ_LOCK_ORDER_CHECK
    if (const char *v = std::getenv("TQ_LOCK_WAIT_MS")) {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n > 0 && n < kWriterWaitMs) return static_cast<int>(n);
    }
#endif
    return kWriterWaitMs;
}

bool lock_within(CoreLock lock, int ms) {
    int &held = depth(lock);
    if (held > 0) {
        ++held;
        return true;
    }
    check_order(lock);
    if (take(lock, ms) != 0) return false;
    held = 1;
    return true;
}

void unlock(CoreLock lock) {
    int &held = depth(lock);
    if (held == 0) return;
    if (--held == 0) give_back(lock);
}

bool plugin_list_write_within(int ms) {
    if (depth(CoreLock::plugin_list) > 0) return false;
    check_order(CoreLock::plugin_list);
    const timespec until = deadline(ms);
    int rc;
    while ((rc = ms < 0 ? pthread_rwlock_wrlock(&g_plugin_rw)
                        : pthread_rwlock_timedwrlock(&g_plugin_rw, &until)) == EINTR) {
    }
    if (rc != 0) return false;
    depth(CoreLock::plugin_list) = 1;
    return true;
}

void plugin_list_write_unlock() {
    depth(CoreLock::plugin_list) = 0;
    pthread_rwlock_unlock(&g_plugin_rw);
}

bool writer_lock_within(int ms) {
    return lock_within(CoreLock::writer, ms);
}

void writer_unlock() {
    unlock(CoreLock::writer);
}

bool writer_held() {
    return depth(CoreLock::writer) > 0;
}

WriterPause::WriterPause() : depth_(depth(CoreLock::writer)) {
    if (depth_ == 0) return;
    depth(CoreLock::writer) = 0;
    give_back(CoreLock::writer);
}

bool WriterPause::resume() {
    if (depth_ == 0) return !t_writer_lost;
    const int taken = depth_;
    depth_ = 0;
    // The writer lock is the last of the order: whatever else this thread holds, taking it
    // again is in order.
    if (take(CoreLock::writer, lock_wait_ms()) != 0) {
        t_writer_lost = true;
        return false;
    }
    depth(CoreLock::writer) = taken;
    return true;
}

bool writer_lost() {
    return t_writer_lost;
}

void begin_request() {
    t_writer_lost = false;
}

bool slow_enter() {
    if (t_slow_depth > 0) {
        ++t_slow_depth;
        return true;
    }
    int n = g_slow_requests.load();
    do {
        if (n >= kSlowRequestsMax) return false;
    } while (!g_slow_requests.compare_exchange_weak(n, n + 1));
    t_slow_depth = 1;
    return true;
}

void slow_leave() {
    if (t_slow_depth == 0) return;
    if (--t_slow_depth == 0) g_slow_requests.fetch_sub(1);
}

void release_request_locks(void *) {
    for (int rank = kLocks - 1; rank >= 0; --rank) {
        if (t_depth[rank] == 0) continue;
        t_depth[rank] = 0;
        give_back(static_cast<CoreLock>(rank));
    }
    if (t_slow_depth > 0) {
        t_slow_depth = 0;
        g_slow_requests.fetch_sub(1);
    }
}

}  // namespace core
