/* LAN state, client counts, memory and uptime: what other parts of api (and plug-ins,
 * through api's dynamic symbols) use. */
#ifndef API_ENDPOINTS_ROUTER_INFO_H
#define API_ENDPOINTS_ROUTER_INFO_H

#include <stdint.h>

#include "api/core/core.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct json_object;

/* Client counts of the last open-driver count; api only writes them. */
extern int32_t g_wifi_cli_count;
extern int32_t g_lan_cli_count;

/* 1 when the bridge br-lan exists, else 0 (also when the check failed inside). */
int lan_is_ready(void);
/* The LAN address ("" when none) in a buffer of 20 bytes. Returns 0; -500 when it failed
 * inside ("" then). */
int lan_get_ip(char *out);

/* Each adds its members to output and returns 0; -500 when it failed inside. */
int get_clients_count(struct json_object *input, struct json_object *output);
int get_client_count_for_opendrv(struct json_object *input, struct json_object *output);
int get_client_count_for_mt76x8_private(struct json_object *input, struct json_object *output);
int get_mem_info(struct json_object *input, struct json_object *output);
int get_uptime_info(struct json_object *input, struct json_object *output);

#pragma GCC visibility pop
#ifdef __cplusplus
}

#include <string>

namespace info API_LOCAL {

// lan_is_ready and lan_get_ip for api's own callers (a failure goes on to their guard).
bool lan_ready();
std::string lan_ip();

}  // namespace API_LOCAL
#endif

#endif
