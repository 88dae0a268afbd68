/* Handlers of the built-in API table, one per path: "/router/login" -> api_router_login.
 * Contract: (input object, all parameters as strings; empty output object) -> "code". */
#ifndef API_HANDLERS_H
#define API_HANDLERS_H

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif

int api_router_initpwd(struct json_object *input, struct json_object *output);
int api_router_changeadminpwd(struct json_object *input, struct json_object *output);
int api_router_login(struct json_object *input, struct json_object *output);
int api_router_logout(struct json_object *input, struct json_object *output);
int api_router_checkloggedin(struct json_object *input, struct json_object *output);
int api_router_reboot(struct json_object *input, struct json_object *output);
int api_router_hello(struct json_object *input, struct json_object *output);
int api_router_model(struct json_object *input, struct json_object *output);
int api_router_mac_get(struct json_object *input, struct json_object *output);
int api_router_mac_cloneclient(struct json_object *input, struct json_object *output);
int api_router_mac_clone(struct json_object *input, struct json_object *output);
int api_router_mac_resetfactory(struct json_object *input, struct json_object *output);
int api_router_timezone_get(struct json_object *input, struct json_object *output);
int api_router_timezone_set(struct json_object *input, struct json_object *output);
int api_router_nologin_apinfo(struct json_object *input, struct json_object *output);
int api_router_laninfo(struct json_object *input, struct json_object *output);
int api_router_setlanip(struct json_object *input, struct json_object *output);
int api_router_file_download(struct json_object *input, struct json_object *output);
int api_router_getapplist(struct json_object *input, struct json_object *output);
int api_router_switch_set(struct json_object *input, struct json_object *output);
int api_router_switch_get(struct json_object *input, struct json_object *output);
int api_router_info(struct json_object *input, struct json_object *output);
int api_router_bridge_set(struct json_object *input, struct json_object *output);
int api_router_bridge_get(struct json_object *input, struct json_object *output);
int api_router_status(struct json_object *input, struct json_object *output);
int api_router_language_set(struct json_object *input, struct json_object *output);
int api_router_language_get(struct json_object *input, struct json_object *output);
int api_router_user_get(struct json_object *input, struct json_object *output);
int api_router_user_set(struct json_object *input, struct json_object *output);
int api_router_arp_release(struct json_object *input, struct json_object *output);
int api_router_vpn_status(struct json_object *input, struct json_object *output);
int api_router_update_configs(struct json_object *input, struct json_object *output);
int api_cloud_ctrl_get(struct json_object *input, struct json_object *output);
int api_cloud_ctrl_set(struct json_object *input, struct json_object *output);
int api_client_list(struct json_object *input, struct json_object *output);
int api_client_block(struct json_object *input, struct json_object *output);
int api_firmware_info(struct json_object *input, struct json_object *output);
int api_firmware_upload(struct json_object *input, struct json_object *output);
int api_firmware_verify(struct json_object *input, struct json_object *output);
int api_firmware_autoupgrade_set(struct json_object *input, struct json_object *output);
int api_firmware_autoupgrade_get(struct json_object *input, struct json_object *output);
int api_firmware_prepareupgrade(struct json_object *input, struct json_object *output);
int api_firmware_upgrade(struct json_object *input, struct json_object *output);
int api_firmware_onlinecheck(struct json_object *input, struct json_object *output);
int api_firmware_download(struct json_object *input, struct json_object *output);
int api_firmware_downloadprogress(struct json_object *input, struct json_object *output);
int api_firmware_reset(struct json_object *input, struct json_object *output);
int api_firmware_oneclick_upgrade(struct json_object *input, struct json_object *output);
int api_firmware_debug(struct json_object *input, struct json_object *output);
int api_radio_list(struct json_object *input, struct json_object *output);
int api_radio_txpower_set(struct json_object *input, struct json_object *output);
int api_ap_list(struct json_object *input, struct json_object *output);
int api_ap_info(struct json_object *input, struct json_object *output);
int api_ap_enable(struct json_object *input, struct json_object *output);
int api_ap_update(struct json_object *input, struct json_object *output);
int api_dns_get(struct json_object *input, struct json_object *output);
int api_dns_set(struct json_object *input, struct json_object *output);
int api_storage_usbdiskinfo(struct json_object *input, struct json_object *output);
int api_internet_reachable(struct json_object *input, struct json_object *output);
int api_internet_public_ip_get(struct json_object *input, struct json_object *output);
int api_repeater_scan(struct json_object *input, struct json_object *output);
int api_repeater_join(struct json_object *input, struct json_object *output);
int api_repeater_manager_list(struct json_object *input, struct json_object *output);
int api_repeater_manager_remove(struct json_object *input, struct json_object *output);
int api_repeater_manager_update(struct json_object *input, struct json_object *output);
int api_repeater_getconnected(struct json_object *input, struct json_object *output);
int api_repeater_info(struct json_object *input, struct json_object *output);
int api_repeater_enable(struct json_object *input, struct json_object *output);
int api_wan_info(struct json_object *input, struct json_object *output);
int api_wan_cableconnected(struct json_object *input, struct json_object *output);
int api_wan_access_set(struct json_object *input, struct json_object *output);
int api_wan_access_get(struct json_object *input, struct json_object *output);
int api_wan_pppoe_enable(struct json_object *input, struct json_object *output);
int api_wan_lan_switch(struct json_object *input, struct json_object *output);
int api_tethering_info(struct json_object *input, struct json_object *output);
int api_tethering_set(struct json_object *input, struct json_object *output);
int api_tethering_disconnect(struct json_object *input, struct json_object *output);
int api_custom_getcustomapiinfo(struct json_object *input, struct json_object *output);

#ifdef __cplusplus
}
#endif

#endif
