// Handlers not built yet. Weak, so that a real definition in an endpoint file replaces
// one; until then the path answers as a path without a handler.
#include "api/core/api_table.h"
#include "api/endpoints/handlers.h"

#define TQ_PENDING(fn) \
    extern "C" __attribute__((weak)) int fn(struct json_object *in, struct json_object *out) { \
        return api_handler_missing(in, out); \
    }

TQ_PENDING(api_router_bridge_set)  // /router/bridge/set
TQ_PENDING(api_router_bridge_get)  // /router/bridge/get
TQ_PENDING(api_firmware_info)  // /firmware/info
TQ_PENDING(api_firmware_upload)  // /firmware/upload
TQ_PENDING(api_firmware_verify)  // /firmware/verify
TQ_PENDING(api_firmware_autoupgrade_set)  // /firmware/autoupgrade/set
TQ_PENDING(api_firmware_autoupgrade_get)  // /firmware/autoupgrade/get
TQ_PENDING(api_firmware_prepareupgrade)  // /firmware/prepareupgrade
TQ_PENDING(api_firmware_upgrade)  // /firmware/upgrade
TQ_PENDING(api_firmware_onlinecheck)  // /firmware/onlinecheck
TQ_PENDING(api_firmware_download)  // /firmware/download
TQ_PENDING(api_firmware_downloadprogress)  // /firmware/downloadprogress
TQ_PENDING(api_firmware_reset)  // /firmware/reset
TQ_PENDING(api_firmware_oneclick_upgrade)  // /firmware/oneclick/upgrade
TQ_PENDING(api_firmware_debug)  // /firmware/debug
TQ_PENDING(api_radio_list)  // /radio/list
TQ_PENDING(api_radio_txpower_set)  // /radio/txpower/set
TQ_PENDING(api_ap_list)  // /ap/list
TQ_PENDING(api_ap_info)  // /ap/info
TQ_PENDING(api_ap_enable)  // /ap/enable
TQ_PENDING(api_ap_update)  // /ap/update
TQ_PENDING(api_dns_get)  // /dns/get
TQ_PENDING(api_dns_set)  // /dns/set
TQ_PENDING(api_repeater_scan)  // /repeater/scan
TQ_PENDING(api_repeater_join)  // /repeater/join
TQ_PENDING(api_repeater_manager_list)  // /repeater/manager/list
TQ_PENDING(api_repeater_manager_remove)  // /repeater/manager/remove
TQ_PENDING(api_repeater_manager_update)  // /repeater/manager/update
TQ_PENDING(api_repeater_getconnected)  // /repeater/getconnected
TQ_PENDING(api_repeater_info)  // /repeater/info
TQ_PENDING(api_repeater_enable)  // /repeater/enable
TQ_PENDING(api_wan_info)  // /wan/info
TQ_PENDING(api_wan_cableconnected)  // /wan/cableconnected
TQ_PENDING(api_wan_access_set)  // /wan/access/set
TQ_PENDING(api_wan_access_get)  // /wan/access/get
TQ_PENDING(api_wan_pppoe_enable)  // /wan/pppoe/enable
TQ_PENDING(api_wan_lan_switch)  // /wan/lan/switch
TQ_PENDING(api_tethering_info)  // /tethering/info
TQ_PENDING(api_tethering_set)  // /tethering/set
TQ_PENDING(api_tethering_disconnect)  // /tethering/disconnect
