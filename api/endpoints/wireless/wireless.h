/* Functions the wireless endpoints export by name (api links with -rdynamic). Each takes
 * the request's input and output objects and returns the result code, except where
 * stated. */
#ifndef API_ENDPOINTS_WIRELESS_WIRELESS_H
#define API_ENDPOINTS_WIRELESS_WIRELESS_H

#include <stddef.h>

struct json_object;
struct uci_context;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

/* Power in milliwatts for whole dBm, as the private driver takes it. */
int wireless_dbm2mw(int dbm);
/* The radio's current transmit power in dBm as iwinfo reports it ("" when unknown), cut
 * to out_size. Returns 0. */
int verify_txpower(const char *radio, char *out, size_t out_size);

int ap_info_for_open(struct json_object *output);
int ap_info_for_mt76x8_private(struct json_object *output);
/* Adds the block of radio n (the n-th "wifi-device") to the access-point record. */
int add_radio_list_info(struct uci_context *ctx, struct json_object *record, int n);

int ap_enalbe_v1(struct json_object *input, struct json_object *output);
int ap_enalbe_v2(struct json_object *input, struct json_object *output);
/* Five seconds after a reload, restarts Wi-Fi when interface i is enabled but not up. */
int verify_ap_enable(int i);
int ap_update_v1(struct json_object *input, struct json_object *output);
int ap_update_v2(struct json_object *input, struct json_object *output);
/* Steps of ap_update_v2: 0 changed, 1 nothing to change, negative: error. */
int update_ssid(struct json_object *input, struct json_object *output);
int update_password(struct json_object *input, struct json_object *output);
int update_channel(struct json_object *input, struct json_object *output);
int update_speed(struct json_object *input, struct json_object *output);

int wifi_get_scan(struct json_object *input, struct json_object *output);
/* On larch, the channel the network with that SSID is seen on (channel is in and out,
 * channel_size bytes); 0, or -105 when none is found. Other models: unchanged, 0. */
int wifi_get_valid_channel(const char *device, const char *ssid, const char *bssid, char *channel,
                           size_t channel_size);
/* 0 and the interface's IPv4 address in dotted form in out (at least 16 bytes), or -1. */
int get_ip_by_interface(const char *ifname, char *out);
int get_connected_ssid(struct json_object *input, struct json_object *output);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
