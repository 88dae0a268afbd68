// "/router/nologin/apinfo", "/router/laninfo" and "/router/setlanip".
#include <unistd.h>

#include <json-c/json.h>

#include <string>
#include <string_view>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.h"
#include "api/endpoints/router/info.h"
#include "api/endpoints/router/lan_restart.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

using endpoints::fail;

}  // namespace

// The wireless core leaves out every secret for this caller, who need not be logged in.
extern "C" int api_router_nologin_apinfo(json_object *input, json_object *output) {
    return wifi_get_ap_info(input, output);
}

extern "C" int api_router_laninfo(json_object *, json_object *output) {
    return endpoints::c_edge("LAN information", -1, [&] {
        if (!lan_is_ready()) return fail(output, "lan not ready", -99);
        char ip[20] = {0};
        lan_get_ip(ip);
        tq::Uci uci;
        std::string proto = uci.get("network.lan.proto", 20);
        std::string netmask = uci.get("network.lan.netmask", 20);
        gjson_add_string(output, "ip", ip);
        gjson_add_string(output, "proto", proto.c_str());
        gjson_add_string(output, "netmask", netmask.c_str());
        return 0;
    });
}

extern "C" int api_router_setlanip(json_object *input, json_object *output) {
    return endpoints::c_edge("LAN address change", -1, [&] {
        const char *newip = gjson_get_string(input, "newip");
        if (!newip || !*newip) return fail(output, "newip missing", -5);
        if (!str_check_ip_format(newip)) return fail(output, "newip format error", -4);

        char current[20] = {0};
        lan_get_ip(current);
        if (std::string_view(current) == newip) return 0;

        {
            tq::Uci uci;
            if (uci) {
                uci.set("network.lan.ipaddr", newip);
                uci.set("dhcp.localhost.ip", newip);
                uci.commit("network");
                uci.commit("dhcp");
            }
        }
        sync();
        const char *model = get_model_name();
        fork_exec2(lan::restart_command(model ? model : "", tq_sysroot()).c_str());
        return 0;
    });
}
