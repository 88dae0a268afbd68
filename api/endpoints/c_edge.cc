#include "api/endpoints/c_edge.hpp"

#include <syslog.h>

namespace endpoints {

TQ_PASSES_CANCELLATION int guarded_call(const char *name, int on_failure, int (*body)(void *),
                                        void *context) {
    return tq::edge_pass([&] { return body(context); },
                         [&](const char *) {
                             syslog(LOG_ERR, "[%5d] %s %s failed\n", 1701, "tq-sdk>>", name);
                             return on_failure;
                         });
}

}  // namespace endpoints
