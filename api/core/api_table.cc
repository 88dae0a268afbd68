// The built-in API table, in its fixed order (the list holds it in reverse).
#include "api/core/api_table.h"

#include "api/endpoints/handlers.h"

namespace {

// Each row: path as requested (without "/api"), the stored method word, the handler.
constexpr ApiTableRow kApiTable[] = {
    {"/router/initpwd", "post", api_router_initpwd},
    {"/router/changeadminpwd", "post", api_router_changeadminpwd},
    {"/router/login", "post", api_router_login},
    {"/router/logout", "get|post", api_router_logout},
    {"/router/checkloggedin", "get", api_router_checkloggedin},
    {"/router/reboot", "get", api_router_reboot},
    {"/router/hello", "get", api_router_hello},
    {"/router/model", "get", api_router_model},
    {"/router/mac/get", "get", api_router_mac_get},
    {"/router/mac/cloneclient", "post", api_router_mac_cloneclient},
    {"/router/mac/clone", "post", api_router_mac_clone},
    {"/router/mac/resetfactory", "get|post", api_router_mac_resetfactory},
    {"/router/timezone/get", "get", api_router_timezone_get},
    {"/router/timezone/set", "post", api_router_timezone_set},
    {"/router/nologin/apinfo", "get", api_router_nologin_apinfo},
    {"/router/laninfo", "get", api_router_laninfo},
    {"/router/setlanip", "get", api_router_setlanip},
    {"/router/file/download", "post", api_router_file_download},
    {"/router/getapplist", "get", api_router_getapplist},
    {"/router/switch/set", "post", api_router_switch_set},
    {"/router/switch/get", "get", api_router_switch_get},
    {"/router/info", "get", api_router_info},
    {"/router/bridge/set", "post", api_router_bridge_set},
    {"/router/bridge/get", "get", api_router_bridge_get},
    {"/router/status", "get", api_router_status},
    {"/router/language/set", "post", api_router_language_set},
    {"/router/language/get", "get", api_router_language_get},
    {"/router/user/get", "get", api_router_user_get},
    {"/router/user/set", "post", api_router_user_set},
    {"/router/arp/release", "post", api_router_arp_release},
    {"/router/vpn/status", "post", api_router_vpn_status},
    {"/router/update/configs", "post", api_router_update_configs},
    {"/cloud/ctrl/get", "get", api_cloud_ctrl_get},
    {"/cloud/ctrl/set", "post", api_cloud_ctrl_set},
    {"/client/list", "get", api_client_list},
    {"/client/block", "post", api_client_block},
    {"/firmware/info", "get", api_firmware_info},
    {"/firmware/upload", "post", api_firmware_upload},
    {"/firmware/verify", "get", api_firmware_verify},
    {"/firmware/autoupgrade/set", "get", api_firmware_autoupgrade_set},
    {"/firmware/autoupgrade/get", "get", api_firmware_autoupgrade_get},
    {"/firmware/prepareupgrade", "get", api_firmware_prepareupgrade},
    {"/firmware/upgrade", "post", api_firmware_upgrade},
    {"/firmware/onlinecheck", "get", api_firmware_onlinecheck},
    {"/firmware/download", "get", api_firmware_download},
    {"/firmware/downloadprogress", "get", api_firmware_downloadprogress},
    {"/firmware/reset", "post", api_firmware_reset},
    {"/firmware/oneclick/upgrade", "post", api_firmware_oneclick_upgrade},
    {"/firmware/debug", "post", api_firmware_debug},
    {"/radio/list", "get", api_radio_list},
    {"/radio/txpower/set", "post", api_radio_txpower_set},
    {"/ap/list", "get", api_ap_list},
    {"/ap/info", "get", api_ap_info},
    {"/ap/enable", "post", api_ap_enable},
    {"/ap/update", "post", api_ap_update},
    {"/dns/get", "get", api_dns_get},
    {"/dns/set", "post", api_dns_set},
    {"/storage/usbdiskinfo", "get", api_storage_usbdiskinfo},
    {"/internet/reachable", "get", api_internet_reachable},
    {"/internet/public_ip/get", "get", api_internet_public_ip_get},
    {"/repeater/scan", "get", api_repeater_scan},
    {"/repeater/join", "post", api_repeater_join},
    {"/repeater/manager/list", "get", api_repeater_manager_list},
    {"/repeater/manager/remove", "post", api_repeater_manager_remove},
    {"/repeater/manager/update", "post", api_repeater_manager_update},
    {"/repeater/getconnected", "get", api_repeater_getconnected},
    {"/repeater/info", "get", api_repeater_info},
    {"/repeater/enable", "post", api_repeater_enable},
    {"/wan/info", "get", api_wan_info},
    {"/wan/cableconnected", "get", api_wan_cableconnected},
    {"/wan/access/set", "post", api_wan_access_set},
    {"/wan/access/get", "get", api_wan_access_get},
    {"/wan/pppoe/enable", "get", api_wan_pppoe_enable},
    {"/wan/lan/switch", "post", api_wan_lan_switch},
    {"/tethering/info", "get", api_tethering_info},
    {"/tethering/set", "post", api_tethering_set},
    {"/tethering/disconnect", "post", api_tethering_disconnect},
    {"/custom/getcustomapiinfo", "get", api_custom_getcustomapiinfo},
};

static_assert(sizeof(kApiTable) / sizeof(kApiTable[0]) == 78);

}  // namespace

const ApiTableRow *api_builtin_table(size_t *count) {
    *count = sizeof(kApiTable) / sizeof(kApiTable[0]);
    return kApiTable;
}
