/* The three upstream DNS modes, exported for plug-ins. Each takes the request's input
 * and output objects and commits "tqconfig", "dhcp" and "unbound"; each returns -500 when
 * it failed inside. */
#ifndef API_ENDPOINTS_NETWORK_DNS_H
#define API_ENDPOINTS_NETWORK_DNS_H

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

/* dnsmasq uses the servers learnt on the WAN; unbound stops. Returns 0. */
int net_set_auto_dns(struct json_object *input, struct json_object *output);
/* dnsmasq forwards only to the local unbound resolver, which starts. Returns 0. */
int net_set_cloudflare_dns(struct json_object *input, struct json_object *output);
/* dnsmasq forwards only to "dns1" and "dns2". 0; -5 "dns missing" when both are absent;
 * -4 "dns format error" for an address that is not dotted IPv4, before anything changes. */
int net_set_manual_dns(struct json_object *input, struct json_object *output);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
