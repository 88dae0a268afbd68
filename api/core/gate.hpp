// The login gate's decisions that C callers do not need.
#ifndef API_CORE_GATE_HPP
#define API_CORE_GATE_HPP

namespace core {

// True when a browser says the request was started by another site: "Sec-Fetch-Site:
// cross-site", or an Origin whose host and port are not those of the Host header (an
// Origin without a Host to compare with, and the opaque Origin "null", included).
// Arguments are the header values, NULL when the header is absent. Requests without
// these headers (scripts, apps) are never cross-site.
bool request_is_cross_site(const char *sec_fetch_site, const char *origin, const char *host);

}  // namespace core

#endif
