// Keeps exceptions inside the functions api exports, which C callers (plug-ins) reach too.
#ifndef API_ENDPOINTS_NETWORK_GUARD_HPP
#define API_ENDPOINTS_NETWORK_GUARD_HPP

#include <syslog.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace clients {

// fn()'s result, or -1 (logged) when it threw. A cancelled worker's unwinding on glibc
// passes through; the sanitizers must not trip over the exception object it lacks.
template <typename Fn>
__attribute__((no_sanitize("null"))) int guarded(const char *what, Fn &&fn) {
    try {
        return fn();
    }
#if defined(__GLIBCXX__)
    catch (abi::__forced_unwind &) {
        throw;
    }
#endif
    catch (...) {
        syslog(LOG_ERR, "[%5d] %s %s failed\n", __LINE__, "tq-sdk>>", what);
        return -1;
    }
}

}  // namespace clients

#endif
