// "/dns/get", "/dns/set" and the three upstream modes of dnsmasq.
#include <unistd.h>

#include <json-c/json.h>

#include <string>

#include "api/core/locks.hpp"
#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/dns.h"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

using endpoints::fail;

constexpr const char *kServer = "dhcp.@dnsmasq[0].server";
constexpr const char *kNoResolv = "dhcp.@dnsmasq[0].noresolv";
constexpr const char *kUnboundEnable = "unbound.@unbound[0].enable";
constexpr const char *kUnboundServer = "127.0.0.1#53535";

void unbound(const char *action) {
    endpoints::run_wait({tq_root_path("/etc/init.d/unbound"), action});
}

void commit_all(tq::Uci &uci) {
    uci.commit("tqconfig");
    uci.commit("dhcp");
    uci.commit("unbound");
    uci.reset();
}

int auto_dns() {
    tq::Uci uci;
    uci.set("tqconfig.general.cloudflare_dns", "0");
    uci.set(kUnboundEnable, "0");
    uci.remove(kServer);
    uci.remove(kNoResolv);
    unbound("stop");
    uci.set("tqconfig.general.manual_dns", "0");
    uci.remove("tqconfig.general.custom_dns");
    uci.set("tqconfig.general.auto_dns", "1");
    commit_all(uci);
    return 0;
}

int cloudflare_dns() {
    tq::Uci uci;
    uci.set("tqconfig.general.auto_dns", "0");
    uci.set("tqconfig.general.manual_dns", "0");
    uci.remove("tqconfig.general.custom_dns");
    uci.remove(kServer);
    uci.set("tqconfig.general.cloudflare_dns", "1");
    uci.set(kNoResolv, "1");
    uci.set(kUnboundEnable, "1");
    uci.add_list(kServer, kUnboundServer);
    commit_all(uci);
    unbound("start");
    return 0;
}

// Both addresses are checked before unbound stops or any option changes: staged changes
// are shared, so a refused setup must leave the mode as it was.
int manual_dns(json_object *input, json_object *output) {
    const char *dns1 = gjson_get_string(input, "dns1");
    const char *dns2 = gjson_get_string(input, "dns2");
    if (!dns1 && !dns2) return fail(output, "dns missing", -5);
    if (!endpoints::is_empty(dns1) && !str_check_ip_format(dns1))
        return fail(output, "dns format error", -4);
    if (!endpoints::is_empty(dns2) && !str_check_ip_format(dns2))
        return fail(output, "dns format error", -4);

    tq::Uci uci;
    uci.set("tqconfig.general.auto_dns", "0");
    uci.set("tqconfig.general.manual_dns", "1");
    uci.set("tqconfig.general.cloudflare_dns", "0");
    uci.set(kUnboundEnable, "0");
    uci.remove(kServer);
    uci.remove(kNoResolv);
    unbound("stop");
    bool added = false;
    for (const char *dns : {dns1, dns2}) {
        if (endpoints::is_empty(dns)) continue;
        uci.add_list(kServer, dns);
        added = true;
    }
    if (added) uci.set(kNoResolv, "1");
    commit_all(uci);
    return 0;
}

// A server list set by hand outside this API shows up as manual mode. The repair is a
// write: it waits for the writer in progress, whose half-staged mode it would otherwise
// read and commit, and looks again.
void mark_hand_set_servers_manual() {
    auto hand_set = [](tq::Uci &uci) {
        std::string servers = uci.get(kServer, 40);
        return !servers.empty() && servers != kUnboundServer &&
               (uci.get("tqconfig.general.manual_dns", 10) != "1" ||
                !uci.get("tqconfig.general.custom_dns", 40).empty());
    };
    {
        tq::Uci uci;
        if (!hand_set(uci)) return;
    }
    core::WriterHold write;
    tq::Uci uci;
    if (!write.held() || !hand_set(uci)) return;
    uci.set("tqconfig.general.manual_dns", "1");
    uci.remove("tqconfig.general.custom_dns");
    uci.commit("tqconfig");
}

int dns_get(json_object *output) {
    mark_hand_set_servers_manual();
    tq::Uci uci;
    bool manual = uci.get("tqconfig.general.manual_dns", 10) == "1";
    std::string custom = manual ? uci.get(kServer, 40) : std::string();
    std::string autodns = uci.get("tqconfig.general.auto_dns", 10);
    gjson_add_boolean(output, "manual_dns", manual);
    endpoints::add(output, "custom_dns", custom);
    gjson_add_boolean(output, "force_dns", uci.get("tqconfig.general.force_dns", 10) == "yes");
    gjson_add_boolean(output, "auto_dns", autodns.empty() || autodns == "1");
    gjson_add_boolean(output, "cloudflare_dns",
                      uci.get("tqconfig.general.cloudflare_dns", 10) == "1");
    gjson_add_boolean(output, "rebind_protection",
                      uci.get("dhcp.@dnsmasq[0].rebind_protection", 10) == "1");
    return 0;
}

int dns_set(json_object *input, json_object *output) {
    bool cloudflare = endpoints::flag(input, "cloudflare_dns");
    bool automatic = endpoints::flag(input, "auto_dns");
    bool manual = endpoints::flag(input, "manual_dns");
    bool rebind = endpoints::flag(input, "rebind_protection");
    if (int(cloudflare) + int(automatic) + int(manual) >= 2)
        return fail(output, "auto_dns cloudflare_dns manual_dns only a ture", -4);
    {
        tq::Uci uci;
        if (gjson_get_boolean(input, "force_dns"))
            uci.set("tqconfig.general.force_dns", "yes");
        else
            uci.remove("tqconfig.general.force_dns");
        uci.set("dhcp.@dnsmasq[0].rebind_protection", rebind ? "1" : "0");
        uci.commit("tqconfig");
        uci.commit("dhcp");
    }
    endpoints::run_wait({tq_root_path("/etc/init.d/firewall"), "restart"});
    int result = 0;
    if (cloudflare)
        result = cloudflare_dns();
    else if (automatic)
        result = auto_dns();
    else if (manual)
        result = manual_dns(input, output);
    sync();
    endpoints::restart_in_background("sleep 1; /etc/init.d/dnsmasq restart");
    return result;
}

}  // namespace

extern "C" int net_set_auto_dns(json_object *, json_object *) {
    return endpoints::c_edge("net_set_auto_dns", endpoints::kFailedInside,
                             [] { return auto_dns(); });
}

extern "C" int net_set_cloudflare_dns(json_object *, json_object *) {
    return endpoints::c_edge("net_set_cloudflare_dns", endpoints::kFailedInside,
                             [] { return cloudflare_dns(); });
}

extern "C" int net_set_manual_dns(json_object *input, json_object *output) {
    return endpoints::c_edge("net_set_manual_dns", endpoints::kFailedInside,
                             [&] { return manual_dns(input, output); });
}

int handlers::api_dns_get(json_object *, json_object *output) {
    return dns_get(output);
}

int handlers::api_dns_set(json_object *input, json_object *output) {
    return dns_set(input, output);
}
