// Ending the tracked connections of clients that a load blocks.
#ifndef ACCESSCTL_CONNTRACK_HPP
#define ACCESSCTL_CONNTRACK_HPP

#include <vector>

#include "accessctl.h"

namespace accessctl {

// For every installed rule that drops all of a MAC's packets (target DROP, no address or
// port): in FORWARD, the client's forwarded connections end; in INPUT, its connections with
// the router. Nothing else of conntrack changes. Failures go to the system log.
#ifdef TQ_ACCESSCTL_HAVE_CONNTRACK
void end_blocked_connections(const std::vector<const access_rule *> &installed);
#else
inline void end_blocked_connections(const std::vector<const access_rule *> &) {}
#endif

}  // namespace accessctl

#endif
