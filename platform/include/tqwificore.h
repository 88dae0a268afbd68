/* libtqwificore: the device's wireless core library, as the system uses it. */
#ifndef TQWIFICORE_H
#define TQWIFICORE_H

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

/* Pause / resume the repeater manager (the background job that keeps the station
 * connected). The state is the file <root>/var/run/tq_repeater_paused, which the manager
 * checks; it is a switch, not a count: any number of pauses ends with one resume (callers
 * also leave it paused for as long as access-point mode or a switched-off station lasts).
 * 0 on success. */
int repeater_mgmt_disable(void);
int repeater_mgmt_enable(void);
/* Non-zero while the repeater manager is paused. */
int repeater_mgmt_is_disabled(void);

/* Non-zero when the access-point interface ifname is up: its
 * <root>/sys/class/net/<ifname>/operstate reads "up". A name that is no interface name
 * (a '/', "..", longer than 15 characters) is never up. */
int wifi_check_ap_is_ok(const char *ifname);

/* Answers "/router/nologin/apinfo": only what a caller that is not logged in may learn
 * about the router's own access points; never a key or password. Adds "aplist": one
 * object per "wireless.@wifi-iface" section with mode "ap", in configuration order, with
 * "ssid", "band" (the radio's "band" in upper case, else "5G" for channel 15 and above,
 * "2G" below, "" for "auto"), "encryption" and "up" (boolean). Returns 0. */
int wifi_get_ap_info(struct json_object *input, struct json_object *output);

#ifdef __cplusplus
}
#endif

#endif
