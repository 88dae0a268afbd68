/* libtqwificore: the device's wireless core library, as the system uses it. */
#ifndef TQWIFICORE_H
#define TQWIFICORE_H

#include "tqlist.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct json_object;

/* One network found by a scan. Texts are zero-terminated and cut to their fields. */
struct scan_entry {
    char mac[18];     /* BSSID, lower case, "02:11:22:33:44:66" */
    char ssid[33];    /* "" for a hidden network */
    char channel[8];  /* decimal, "" when unknown */
    int signal;       /* dBm */
    char encrypt[32]; /* UCI encryption word: "none", "wep", "psk", "psk2", "psk-mixed",
                         "sae", "sae-mixed", "wpa", "wpa2", "wpa-mixed" */
    char type[16];    /* pairwise ciphers: "ccmp", "tkip", "tkip+ccmp", "" */
    char device[16];  /* the radio that saw it */
    struct list_head node;
};

/* One network's connection settings; also an element of the saved-network list. Allocated
 * by the library, released by the caller with free() (list entries: with the list). */
struct wifi_setting {
    char ssid[33];
    char bssid[18];
    char key[64];
    char channel[16];
    char device[16];
    char encryption[32];
    char wds; /* 0 or 1 */
    char identity[32];
    char password[64];
    struct list_head node;
};

/* Scans from the station's interface ("iw dev <station interface> scan"; a busy radio is
 * asked again a few times) / from the private driver ("iwinfo ra0 scan") and appends one
 * scan_entry per network to list in scan order. Returns the number appended (0 when the
 * scan failed or found nothing), -1 for a NULL list. */
int wifi_set_scan_for_open(struct list_head *list);
int wifi_set_scan_for_mt76x8_private(struct list_head *list);
/* Release every entry and the head itself. NULL is ignored. */
void wifi_deinit_scan_list(struct list_head *list);
void wifi_deinit_saved_hotspot_list(struct list_head *list);

/* Appends the saved networks of the UCI package (normally "ssids": one section of type
 * "hotspot" per network) to list as wifi_setting entries, in file order. Returns their
 * number, -1 on a NULL argument. */
int wifi_read_saved_hotspot_from_config(struct list_head *list, const char *package);
/* Non-zero when the list holds a network with this SSID and BSSID (BSSID in any case). */
int wifi_check_is_saved(const char *ssid, const char *bssid, struct list_head *list);
/* A new setting (free() it); texts cut to their fields, NULL counts as "". The sixth and
 * ninth arguments are unused. NULL when out of memory. */
struct wifi_setting *wifi_init_setting_struct(const char *ssid, const char *bssid, const char *key,
                                              const char *channel, const char *device, int unused6,
                                              const char *encryption, int wds, int unused9,
                                              const char *identity, const char *password);

/* Joins the network: writes "wireless.sta" through UCI (the key as a UCI value only),
 * reloads Wi-Fi and follows the station's supplicant until it reports the association
 * with this setting's SSID (and its BSSID, when the setting names one) or timeout seconds
 * (<= 0: 20) pass; an association with another network (another join's) is not this
 * one's. 0 joined; -1 network not found; -2 encryption word not known; -3 key length does
 * not suit the encryption; -4 enterprise (EAP) failure; -5 wrong key; -6 association
 * refused; -7 time-out or other failure. */
int wifi_join(struct wifi_setting *setting, int timeout);
/* Called on the joining thread with 1 just before wifi_join starts following the
 * supplicant and with 0 when it stops (not after a cancellation): the caller may let go
 * of what it holds while the join only waits. NULL (the default): nothing is called. */
typedef void (*wifi_wait_hook_t)(int waiting);
void wifi_set_join_wait_hook(wifi_wait_hook_t hook);
/* "wireless.sta.disabled" = "0" (flag non-zero) or "1", committed. 0, -1 without a station. */
int wifi_enable_sta_in_uci(int flag);
/* Write the setting into "wireless.sta" / add it to (or update it in) "ssids"; committed.
 * 0 on success. */
int wifi_save_to_uci_sta(struct wifi_setting *setting);
int Save2SSIDConfig(struct wifi_setting *setting);
/* Removes every saved network with that SSID and BSSID; 0, -1 on failure. */
int wifi_remove_from_saved_ssids(struct wifi_setting *setting);
/* The station's setting from "wireless.sta" (free() it), NULL when none is configured. */
struct wifi_setting *wifi_read_default_config(void);
/* Non-zero when the setting uses WDS. */
int wifi_check_is_enable_wds(struct wifi_setting *setting);
/* Non-zero when the station is switched on, on that radio (NULL: any radio), and its
 * supplicant reports a completed association. */
int wifi_check_repeater_is_connected(const char *radio);
/* Non-zero when "wireless.sta" names a network / is not switched off / when the station's
 * supplicant control socket is there. */
int wifi_check_sta_is_configed(void);
int wifi_check_sta_is_enable(void);
int wifi_check_wpa_is_running(void);
/* Non-zero when the key suits the encryption: an empty key, or an encryption word holding
 * "none", always; WEP: 5 or 13 characters or 10 or 26 hexadecimal digits; enterprise
 * ("wpa", "wpa2", "wpa-mixed" without "psk"): any; others (PSK, SAE): 8 to 63 characters
 * or 64 hexadecimal digits. */
int wifi_verify_key_length(const char *key, const char *encryption);
/* "wifi reload" / "wifi" in the background. 0 when started. */
int wifi_reload(void);
int wifi_restart(void);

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

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
