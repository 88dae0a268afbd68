// Keeps exceptions inside the functions api exports, which C callers (plug-ins) reach too.
#ifndef API_ENDPOINTS_C_EDGE_HPP
#define API_ENDPOINTS_C_EDGE_HPP

#include <syslog.h>

#include "tqedge.hpp"

namespace endpoints {

// body()'s result, or on_failure (logged) when it threw; a cancelled worker's unwinding
// passes through (tq::edge_pass).
template <class Body>
int c_edge(const char *name, int on_failure, Body &&body) {
    return tq::edge_pass(body, [&](const char *) {
        syslog(LOG_ERR, "[%5d] %s %s failed\n", 1701, "tq-sdk>>", name);
        return on_failure;
    });
}

}  // namespace endpoints

#endif
