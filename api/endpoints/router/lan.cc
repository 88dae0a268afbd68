// "/router/nologin/apinfo", "/router/laninfo" and "/router/setlanip".
#include <unistd.h>

#include <json-c/json.h>

#include <string>
#include <string_view>

#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/router/info.h"
#include "api/endpoints/router/lan_restart.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

using endpoints::fail;

}  // namespace

// The wireless core leaves out every secret for this caller, who need not be logged in.
int handlers::api_router_nologin_apinfo(json_object *input, json_object *output) {
    return wifi_get_ap_info(input, output);
}

int handlers::api_router_laninfo(json_object *, json_object *output) {
    if (!info::lan_ready()) return fail(output, "lan not ready", -99);
    const std::string ip = info::lan_ip();
    tq::Uci uci;
    std::string proto = uci.get("network.lan.proto", 20);
    std::string netmask = uci.get("network.lan.netmask", 20);
    endpoints::add(output, "ip", ip);
    endpoints::add(output, "proto", proto);
    endpoints::add(output, "netmask", netmask);
    return 0;
}

int handlers::api_router_setlanip(json_object *input, json_object *output) {
    const char *newip = gjson_get_string(input, "newip");
    if (!newip || !*newip) return fail(output, "newip missing", -5);
    if (!str_check_ip_format(newip)) return fail(output, "newip format error", -4);

    if (info::lan_ip() == newip) return 0;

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
    endpoints::restart_in_background(lan::restart_line(model));
    return 0;
}
