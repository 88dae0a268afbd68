// Keeps exceptions inside the functions api exports, which C callers (plug-ins) reach too.
#ifndef API_ENDPOINTS_C_EDGE_HPP
#define API_ENDPOINTS_C_EDGE_HPP

#include <syslog.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace endpoints {

// body()'s result, or on_failure (logged) when it threw. A cancelled worker's unwinding on
// glibc passes through; the sanitizers must not trip over the exception object it lacks.
template <class Body>
__attribute__((no_sanitize("null"))) int c_edge(const char *name, int on_failure, Body &&body) {
    try {
        return body();
    }
#if defined(__GLIBCXX__)
    catch (abi::__forced_unwind &) {
        throw;
    }
#endif
    catch (...) {
        syslog(LOG_ERR, "[%5d] %s %s failed\n", 1701, "tq-sdk>>", name);
    }
    return on_failure;
}

}  // namespace endpoints

#endif
