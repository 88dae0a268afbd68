// The writer lock and the count of slow requests in flight.
#include "api/core/locks.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "api/core/internal.hpp"

namespace {

pthread_mutex_t g_writer_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> g_slow_requests{0};

// How often the calling thread took the writer lock and a slow place (a plug-in handler
// may call a built-in one).
thread_local int t_writer_depth = 0;
thread_local int t_slow_depth = 0;

}  // namespace

namespace core {

void writer_lock() {
    if (t_writer_depth++ == 0) pthread_mutex_lock(&g_writer_lock);
}

bool writer_lock_within(int ms) {
    if (t_writer_depth > 0) {
        ++t_writer_depth;
        return true;
    }
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    int rc;
    while ((rc = pthread_mutex_timedlock(&g_writer_lock, &until)) == EINTR) {
    }
    if (rc != 0) return false;
    t_writer_depth = 1;
    return true;
}

void writer_unlock() {
    if (t_writer_depth == 0) return;
    if (--t_writer_depth == 0) pthread_mutex_unlock(&g_writer_lock);
}

WriterPause::WriterPause() : depth_(t_writer_depth) {
    if (depth_ == 0) return;
    t_writer_depth = 0;
    pthread_mutex_unlock(&g_writer_lock);
}

WriterPause::~WriterPause() {
    if (depth_ == 0) return;
    pthread_mutex_lock(&g_writer_lock);
    t_writer_depth = depth_;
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
    if (t_writer_depth > 0) {
        t_writer_depth = 0;
        pthread_mutex_unlock(&g_writer_lock);
    }
    if (t_slow_depth > 0) {
        t_slow_depth = 0;
        g_slow_requests.fetch_sub(1);
    }
}

}  // namespace core
