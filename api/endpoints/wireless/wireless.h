/* Functions the wireless endpoints export by name (api links with -rdynamic). Those that
 * take the request's input and output objects return an API result code and add "msg" to
 * their refusals; every one of them returns -500 when it failed inside. */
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

/* Add "aps", the access points with their radio blocks (open drivers: every "ap"
 * interface; private driver: the one interface of "mt7628"). Return 0. */
int ap_info_for_open(struct json_object *output);
int ap_info_for_mt76x8_private(struct json_object *output);
/* Adds the block of radio n (the n-th "wifi-device") to the access-point record. Returns
 * 0. */
int add_radio_list_info(struct uci_context *ctx, struct json_object *record, int n);

/* Switches the access point named by "ssid" on "radio" on or off ("enable"), then reloads
 * Wi-Fi. 0, also when no such access point exists; -5 without "ssid" or "enable", -4
 * without "radio". */
int ap_enalbe_v1(struct json_object *input, struct json_object *output);
/* The same for interface "id": 0; 1 when it is already so; -4 when "id" names no
 * interface, -5 without "enable", -99 when the write failed. */
int ap_enalbe_v2(struct json_object *input, struct json_object *output);
/* Five seconds after a reload, restarts Wi-Fi when interface i is enabled but not up. */
int verify_ap_enable(int i);
/* These and the steps below refuse, before anything is written, a member with a control
 * character (a line end among them) or longer than the settings hold: -4 "format error".
 * Sets SSID ("newssid"), key, encryption, channel and speed of the access point named by
 * "ssid" on "radio", then reloads Wi-Fi. 0; -5 or -4 for a missing member, -101 for a key
 * whose length does not suit the encryption, -102 for a new SSID of 0 or over 32
 * characters, -5 "ssid not found". */
int ap_update_v1(struct json_object *input, struct json_object *output);
/* The steps below for interface "id" in their order; Wi-Fi is reloaded when one changed
 * something. 0, or the first step's negative result. */
int ap_update_v2(struct json_object *input, struct json_object *output);
/* Steps of ap_update_v2, each for interface "id": 0 changed, 1 nothing to change,
 * negative: error (-4 no such interface or a refused value, -101 wrong key length, -99
 * write failed). */
int update_ssid(struct json_object *input, struct json_object *output);
int update_password(struct json_object *input, struct json_object *output);
int update_channel(struct json_object *input, struct json_object *output);
int update_speed(struct json_object *input, struct json_object *output);

/* Scans (the repeater manager rests meanwhile) and adds "wifis", each network with its
 * saved mark. 0, or -11 when a list cannot be made. */
int wifi_get_scan(struct json_object *input, struct json_object *output);
/* On larch, the channel the network with that SSID is seen on (channel is in and out,
 * channel_size bytes); 0, or -105 when none is found. Other models: unchanged, 0. */
int wifi_get_valid_channel(const char *device, const char *ssid, const char *bssid, char *channel,
                           size_t channel_size);
/* 0 and the interface's IPv4 address in dotted form in out (at least 16 bytes), or -1. */
int get_ip_by_interface(const char *ifname, char *out);
/* Adds "ssid", "bssid", "encrption" and "ip" of the network the station is connected to,
 * as the supplicant reports it; nothing when it is not connected. Returns 0. */
int get_connected_ssid(struct json_object *input, struct json_object *output);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
