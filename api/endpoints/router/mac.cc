// MAC clone: the address the router presents upstream on WAN and on the repeater link.
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/endpoints/common/client.hpp"
#include "api/endpoints/common/manager_pause.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/router/admin.h"
#include "api/endpoints/router/admin_util.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

constexpr std::size_t kMacLen = 17;

using endpoints::client_mac;

int get_clone_mac(char *buffer) {
    std::string mac;
    {
        tq::Uci uci;
        mac = uci.get("wireless.sta.macaddr", kMacLen + 1);
        if (mac.empty()) mac = uci.get("network.wan.macaddr", kMacLen + 1);
    }
    const char *wan = get_wan_name();
    if (mac.empty() && str_check_ifname_format(wan)) {
        std::string cmd = std::string("ifconfig ") + wan + " 2>/dev/null| awk 'NR==1 {print $NF}'";
        char out[kMacLen + 1] = {};
        getUciReturn(cmd.c_str(), out, sizeof out);
        mac = out;
    }
    std::snprintf(buffer, kMacLen + 1, "%s", mac.c_str());
    return 0;
}

int set_macs(json_object *input, json_object *output) {
    const char *given = gjson_get_string(input, "newmac");
    if (!given) {
        gjson_add_string(output, "msg", "newmac missing");
        return -5;
    }
    std::string mac = admin::to_upper(given);
    switch (admin::check_mac(mac)) {
        case admin::MacCheck::format:
            gjson_add_string(output, "msg", "newmac format error");
            return -4;
        case admin::MacCheck::odd_first_byte:
            gjson_add_string(output, "msg",
                             "newmac format error, the first byte should even number");
            return -4;
        case admin::MacCheck::invalid:
            gjson_add_string(output, "msg", "invalid mac");
            return -4;
        case admin::MacCheck::ok:
            break;
    }

    std::string factory = admin::to_upper(get_default_mac());
    {
        tq::Uci uci;
        if (mac == factory) {
            uci.remove("network.wan.macaddr");
            uci.remove("wireless.sta.macaddr");
            uci.remove("tqconfig.general.macclone");
        } else {
            uci.set("network.wan.macaddr", mac.c_str());
            uci.set("wireless.sta.macaddr", mac.c_str());
            std::string remote = client_mac(input);
            syslog(LOG_DEBUG, "remote_mac=%s, caNewMac=%s\n", remote.c_str(), mac.c_str());
            bool own = std::strncmp(remote.c_str(), mac.c_str(), kMacLen) == 0 ||
                       std::strncmp(admin::to_upper(remote).c_str(), mac.c_str(), kMacLen) == 0;
            uci.set("tqconfig.general.macclone", own ? "1" : "0");
        }
        uci.commit("tqconfig");
        uci.commit("network");
        uci.commit("wireless");
    }

    {
        endpoints::ManagerPause rest;
        fork_exec2(admin::mac_restart_command(get_model_name()));
    }
    return 0;
}

}  // namespace

extern "C" int router_get_clone_mac(char *buffer) {
    buffer[0] = '\0';
    return admin::c_edge("router_get_clone_mac", 0, [&] { return get_clone_mac(buffer); });
}

extern "C" int router_set_macs(json_object *input, json_object *output) {
    return admin::c_edge("router_set_macs", endpoints::kFailedInside,
                         [&] { return set_macs(input, output); });
}

int handlers::api_router_mac_get(json_object *input, json_object *output) {
    char mac[kMacLen + 1] = {};
    get_clone_mac(mac);
    gjson_add_string(output, "mac", mac);
    gjson_add_string(output, "factorymac", get_default_mac());
    endpoints::add(output, "remotemac", client_mac(input));
    return 0;
}

int handlers::api_router_mac_clone(json_object *input, json_object *output) {
    return set_macs(input, output);
}

int handlers::api_router_mac_cloneclient(json_object *input, json_object *output) {
    endpoints::add(input, "newmac", client_mac(input));
    return set_macs(input, output);
}

int handlers::api_router_mac_resetfactory(json_object *input, json_object *output) {
    gjson_add_string(input, "newmac", get_default_mac());
    return set_macs(input, output);
}
