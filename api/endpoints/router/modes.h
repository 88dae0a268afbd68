/* Operating-mode switches: router, access point, relay and WDS. Each writes and commits
 * its UCI options; the caller starts the network restart. Each returns -500 when it failed
 * inside. */
#ifndef API_ENDPOINTS_ROUTER_MODES_H
#define API_ENDPOINTS_ROUTER_MODES_H

#include "api/core/core.h"

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

/* wan, lan: the WAN and LAN device names. Adds "ip" (and "netmask" when the LAN address
 * had to be set to its default). Returns 0. */
int switch_mode_to_router(const char *wan, const char *lan, struct json_object *output);
/* Access-point mode. Adds "ip", "netmask", "gateway" when the upstream DHCP server gave
 * an address. 0, or -27 when the DHCP client printed no usable address (nothing of the
 * switch is then written). */
int switch_mode_to_bridge(const char *wan, const char *lan, struct json_object *output);
/* Relay mode (installs relayd when it is missing). Returns 0. */
int switch_mode_to_relay(void);
/* WDS mode. Returns 0. */
int switch_mode_to_wds(void);
/* 1: WDS mode, 0: relay mode, any other value: nothing. Returns 0. */
int wireless_bridge_mode(int mode);

#pragma GCC visibility pop
#ifdef __cplusplus
}

namespace modes API_LOCAL {

// wireless_bridge_mode for api's own callers: a failure goes on to the caller's guard.
int bridge_mode(int mode);

}  // namespace API_LOCAL
#endif

#endif
