// The guard of the library-contract functions api exports (router_set_root_pwd,
// lan_is_ready, ...): C callers (plug-ins) reach them, so no exception may leave them. The
// endpoints' own entry points have theirs in entry_points.cc.
#ifndef API_ENDPOINTS_C_EDGE_HPP
#define API_ENDPOINTS_C_EDGE_HPP

#include <type_traits>

#include "api/core/core.h"
#include "tqedge.hpp"

namespace endpoints {

// What a contract function that documents no failure of its own gives back when it failed
// inside: the handlers' fault code, never an answer that reads as success or as a refusal.
constexpr int kFailedInside = API_INTERNAL_ERROR;

// body(context)'s result, or on_failure (logged) when it threw: the function's documented
// failure value. A cancelled worker's unwinding passes through (tq::edge_pass). One copy
// of the guard serves every function.
TQ_PASSES_CANCELLATION int guarded_call(const char *name, int on_failure, int (*body)(void *),
                                        void *context);

// The same for a callable.
template <class Body>
int c_edge(const char *name, int on_failure, Body &&body) {
    using Callable = std::remove_reference_t<Body>;
    return guarded_call(
        name, on_failure, [](void *b) { return (*static_cast<Callable *>(b))(); },
        const_cast<void *>(static_cast<const void *>(&body)));
}

}  // namespace endpoints

#endif
