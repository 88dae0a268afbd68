/* libtqwificore: the device's wireless core library, as the system uses it. */
#ifndef TQWIFICORE_H
#define TQWIFICORE_H

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

/* Pause / resume the repeater manager (the background job that keeps the station
 * connected). The state is kept under the root so that every process sees it.
 * 0 on success. */
int repeater_mgmt_disable(void);
int repeater_mgmt_enable(void);
/* Non-zero while the repeater manager is paused. */
int repeater_mgmt_is_disabled(void);

/* Non-zero when the access-point interface ifname is up (from its live state). */
int wifi_check_ap_is_ok(const char *ifname);

/* Answers "/router/nologin/apinfo": only what a caller that is not logged in may learn
 * about the router's own access points (SSID, band, encryption, up or down); never a
 * key or password. Returns 0. */
int wifi_get_ap_info(struct json_object *input, struct json_object *output);

#ifdef __cplusplus
}
#endif

#endif
