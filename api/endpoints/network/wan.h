/* WAN state and helpers that other endpoint groups use (tethering, operating modes,
 * repeater status). Plug-ins see them because api exports its symbols. */
#ifndef API_ENDPOINTS_NETWORK_WAN_H
#define API_ENDPOINTS_NETWORK_WAN_H

#include "api/core/core.h"

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

/* The last protocol word the WAN detector printed (at most 15 characters, always
 * terminated; "" before the first detection). api updates and copies it under a lock of
 * its own; a reader outside api may see an older word. */
extern char tq_protocol[16];

/* Adds "ip", "mask", "proto", "gateway", "dns" and "device" from the JSON that an
 * `ifstatus <interface>` command line prints, as far as the status reports them. Nothing
 * is added when the command prints nothing or the interface does not exist ("not found").
 * With manual DNS on, "dns" lists dnsmasq's servers instead. Returns 0; -500 when it
 * failed inside. */
int cmm_read_if_status(const char *command, struct json_object *output);
/* 1 when a cable is plugged into the WAN port (probe per model), 0 when not (also when
 * the probe failed inside). A present cable sets "network.wan.metric" to "10" when it is
 * unset. */
int wan_check_cable(void);
/* Makes the firewall zone named "wan" list the network (appended when missing) and
 * reloads the firewall. Nothing changes when no zone among the first ten is "wan".
 * Returns 0; -500 when it failed inside. */
int ensure_wan_zone_network(const char *network);

#pragma GCC visibility pop
#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace wan API_LOCAL {

// For api's own callers (a failure goes on to the caller's guard): cmm_read_if_status of
// `ifstatus <ifname>`, wan_check_cable and ensure_wan_zone_network.
int read_if_status(std::string_view ifname, json_object *output);
bool cable_connected();
void ensure_zone_network(const char *network);
// The protocol word the WAN detector prints for the WAN device ("" when it printed none,
// or when the device name is no plain interface name). A writer's lock is let go while the
// detector runs: what the caller writes after it, it reads again after it.
std::string detected_protocol();

}  // namespace API_LOCAL
#endif

#endif
