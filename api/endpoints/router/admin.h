/* Exported functions and globals of the administration endpoints (login and passwords,
 * MAC clone, diagnostics). Plug-ins see them because api exports its symbols. */
#ifndef API_ENDPOINTS_ROUTER_ADMIN_H
#define API_ENDPOINTS_ROUTER_ADMIN_H

#include <stddef.h>

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

/* Sets the administrator and root password from "newpwd". 0, -4, -5 or -99 ("msg" set);
 * -99 also when it failed inside. */
int router_set_root_pwd(struct json_object *input, struct json_object *output);
/* Checks "oldpwd" against the stored digest. 0, -1, -4, -5 or -9 ("msg" set); -500 when
 * it failed inside. */
int check_old_password(struct json_object *input, struct json_object *output);

/* The MAC address in use (station, then WAN option, then the WAN interface's own) into
 * buffer (18 bytes at the call sites, cut to fit). Returns 0, also when it failed inside
 * (the buffer then holds ""). */
int router_get_clone_mac(char *buffer);
/* Sets the WAN and station MAC address from "newmac". 0, -4 or -5 ("msg" set); -500 when
 * it failed inside. */
int router_set_macs(struct json_object *input, struct json_object *output);

/* Result of the last reachability probe: 1 reachable, 0 not; 1 before the first probe. */
extern int g_network_access;
/* 1 when a what-is-my-IP service answers; reuses g_network_access while a wget runs. 0
 * when the probe failed inside. */
int net_reachable(void);
/* Adds "reachable" from net_reachable(). Returns 0; -500 when it failed inside. */
int check_internet_reachable(struct json_object *input, struct json_object *output);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
