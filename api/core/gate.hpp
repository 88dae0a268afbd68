// The login gate's decisions that C callers do not need.
#ifndef API_CORE_GATE_HPP
#define API_CORE_GATE_HPP

#include <string_view>

#include "api/core/api_table.hpp"

namespace core {

// login_gate_passes for a request whose built-in row (null: none) is known: a row's own
// gate column, or else the login exceptions of the plug-ins' paths.
bool gate_passes(const ApiTableRow *row, const char *path, const session_info *rec);

// True when a browser says the request was started by another site: "Sec-Fetch-Site:
// cross-site", or an Origin whose host and port are not those of the Host header (an
// Origin without a Host to compare with, and the opaque Origin "null", included).
// Arguments are the header values, NULL when the header is absent. Requests without
// these headers (scripts, apps) are never cross-site.
bool request_is_cross_site(const char *sec_fetch_site, const char *origin, const char *host);

// True when the Host header names this router: an IPv4 or IPv6 address literal, "localhost",
// the host name or the host name with the LAN domain, each with or without a port, in any
// case. A page of another site whose name resolves to the router (DNS rebinding) sends its
// own name. An empty hostname or domain names nothing.
bool host_is_router(std::string_view host, std::string_view hostname, std::string_view domain);

// The same for this router's "system.@system[0].hostname" and "dhcp.@dnsmasq[0].domain"
// (read again only when their files changed); an absent Host (no browser) passes.
bool host_names_router(const char *host);

}  // namespace core

#endif
