// Operating modes: "/router/bridge/get", "/router/bridge/set" and the four switches.
#include "api/endpoints/router/modes.h"

#include <syslog.h>
#include <unistd.h>

#include <json-c/json.h>

#include <string>
#include <string_view>

#include "api/core/core.h"
#include "api/core/locks.hpp"
#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/common/waits.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/wan.h"
#include "api/endpoints/network/wan_parse.hpp"
#include "api/endpoints/router/modes_parse.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

using endpoints::fail;
using endpoints::router_is;

constexpr const char *kLanDefaultIp = "192.168.8.1";
constexpr const char *kLanDefaultMask = "255.255.255.0";

std::string text(const char *s) {
    return s ? s : "";
}

void copy_mac(const tq::Uci &uci, const char *from, const char *to) {
    std::string mac = uci.get(from, 20);
    if (mac.size() == 17) uci.set(to, mac.c_str());
}

// The LAN ports of relay and WDS mode: the WAN port joins the LAN list unless it is in it.
void join_wan_to_lan(const tq::Uci &uci) {
    std::string wan = uci.get("network.wan.ifname", 20);
    std::string lan = uci.get("network.lan.ifname", 20);
    if (auto both = modes::lan_with_wan(lan, wan)) uci.set("network.lan.ifname", both->c_str());
}

int to_router(const char *wan, const char *lan, json_object *output) {
    tq::Uci uci;
    uci.set("wireless.sta.wds", "0");
    uci.set("wireless.sta.disabled", "1");
    uci.set("wireless.sta.network", "wwan");
    uci.remove("tqconfig.bridge");
    uci.remove("network.lan.macaddr");
    uci.remove("network.wan.dns");
    uci.remove("network.wan.peerdns");
    uci.remove("network.stabridge");
    uci.set("network.wan.ifname", wan);
    uci.set("network.wan.proto", "dhcp");
    std::string ip = uci.get("network.lan.ipaddr", 20);
    uci.set("network.lan.ifname", lan);
    uci.set("network.lan.proto", "static");
    if (!ip.empty()) {
        endpoints::add(output, "ip", ip);
    } else {
        uci.set("network.lan.ipaddr", kLanDefaultIp);
        uci.set("network.lan.netmask", kLanDefaultMask);
        gjson_add_string(output, "ip", kLanDefaultIp);
        gjson_add_string(output, "netmask", kLanDefaultMask);
    }
    uci.set("dhcp.lan.ra", "server");
    uci.set("dhcp.lan.dhcpv6", "server");
    uci.set("dhcp.lan.ignore", "0");
    if (router_is({"larch"})) uci.set("network.lan.ifname", "");
    uci.commit("tqconfig");
    uci.commit("network");
    uci.commit("dhcp");
    uci.commit("wireless");
    uci.reset();
    sync();
    repeater_mgmt_enable();
    return 0;
}

// The upstream address is asked for before anything is written: a refused switch leaves
// nothing staged for the next commit of these packages.
int to_bridge(const char *wan, const char *lan, json_object *output) {
    repeater_mgmt_disable();
    std::string w = text(wan);
    std::string cmd = "udhcpc -i " + w + " -T3 -t3 -n -q -f";
    syslog(LOG_INFO, "[%5d] %s %s\n", 3120, "tq-sdk>>", cmd.c_str());
    std::string printed;
    if (str_check_ifname_format(wan)) {
        core::WriterPause only_waiting;
        printed = endpoints::run_capture({"udhcpc", "-i", w, "-T3", "-t3", "-n", "-q", "-f"});
        if (!only_waiting.resume()) return core::kBusy;
    }
    std::optional<modes::Lease> lease;
    if (!printed.empty()) {
        syslog(LOG_INFO, "[%5d] %s %s\n", 3130, "tq-sdk>>", printed.c_str());
        lease = modes::udhcpc_lease(printed, w);
        if (!lease || !str_check_ip_format(lease->ip.c_str())) return -27;
    }

    tq::Uci uci;
    copy_mac(uci, "network.wan.macaddr", "network.lan.macaddr");
    uci.set("tqconfig.bridge", "service");
    uci.set("tqconfig.bridge.mode", "ap");
    uci.set("network.wan.ifname", "none");
    if (router_is({"larch"})) {
        uci.set("network.lan.ifname", "eth0");
        uci.set("network.lan.proto", "dhcp");
    } else {
        std::string both = (w + " " + text(lan)).substr(0, 31);
        uci.set("network.lan.ifname", both.c_str());
    }
    uci.set("dhcp.lan.ra", "");
    uci.set("dhcp.lan.dhcpv6", "");
    uci.set("dhcp.lan.ignore", "1");
    uci.set("network.lan.proto", "dhcp");
    if (lease) {
        endpoints::add(output, "ip", lease->ip);
        endpoints::add(output, "netmask", lease->netmask);
        endpoints::add(output, "gateway", lease->gateway);
    }
    uci.remove("network.stabridge");
    uci.commit("tqconfig");
    uci.commit("network");
    uci.commit("dhcp");
    sync();
    return 0;
}

int to_relay() {
    if (access(tq_root_path("/usr/sbin/relayd").c_str(), F_OK) != 0) {
        core::WriterPause only_waiting;
        const unsigned limit = endpoints::waits::tool_limit_ms(endpoints::waits::kOpkgMs);
        endpoints::run_wait({"opkg", "update"}, limit);
        endpoints::run_wait({"opkg", "install", "relayd"}, limit);
        if (!only_waiting.resume()) return core::kBusy;
    }
    tq::Uci uci;
    uci.set("tqconfig.bridge", "service");
    uci.set("tqconfig.bridge.mode", "relay");
    uci.set("network.stabridge", "interface");
    uci.set("network.stabridge.proto", "relay");
    uci.set("network.stabridge.network", "lan wwan");
    uci.set("dhcp.lan.ra", "");
    uci.set("dhcp.lan.dhcpv6", "");
    uci.set("dhcp.lan.ignore", "1");
    uci.set("wireless.sta.wds", "0");
    uci.set("wireless.sta.network", "wwan");
    uci.set("network.lan.proto", "static");
    if (router_is({"larch"})) {
        uci.remove("network.wan.ifname");
        uci.set("network.lan.ifname", "eth0");
    } else {
        join_wan_to_lan(uci);
        uci.remove("network.wan.ifname");
    }
    std::string zone = uci.find_section("firewall.@zone.name", "wan");
    if (!zone.empty()) uci.set(("firewall." + zone + ".input").c_str(), "ACCEPT");
    uci.set("firewall.forwarding_wan", "forwarding");
    uci.set("firewall.forwarding_wan.src", "wan");
    uci.set("firewall.forwarding_wan.dest", "lan");
    uci.commit("tqconfig");
    uci.commit("firewall");
    uci.commit("network");
    uci.commit("wireless");
    uci.commit("dhcp");
    uci.reset();
    sync();
    return 0;
}

int to_wds() {
    tq::Uci uci;
    copy_mac(uci, "wireless.sta.macaddr", "network.lan.macaddr");
    uci.set("tqconfig.bridge", "service");
    uci.set("tqconfig.bridge.mode", "wds");
    uci.set("network.wwan", "interface");
    uci.set("network.wwan.proto", "dhcp");
    uci.set("network.wwan.metric", "20");
    uci.set("network.lan.proto", "dhcp");
    uci.set("dhcp.lan.ignore", "1");
    uci.set("wireless.sta.wds", "1");
    uci.set("wireless.sta.network", "lan");
    join_wan_to_lan(uci);
    uci.remove("network.wan.ifname");
    uci.remove("network.stabridge");
    uci.commit("tqconfig");
    uci.commit("wireless");
    uci.commit("dhcp");
    uci.commit("network");
    uci.reset();
    sync();
    return 0;
}

const char *restart_line() {
    if (router_is({"maple"}))
        return "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart; sleep 1; "
               "swconfig dev switch0 set phy_reset";
    if (router_is({"larch"}))
        return "sleep 1; /etc/init.d/network restart; sleep 10; /etc/init.d/dnsmasq reload";
    return "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart";
}

int bridge_set(json_object *input, json_object *output) {
    const char *wan = get_wan_name();
    const char *lan = get_lan_name();
    const char *mode = gjson_get_string(input, "mode");
    std::string_view m = mode ? mode : "";
    int result;
    if (m == "router") {
        result = to_router(text(wan).c_str(), text(lan).c_str(), output);
    } else if (m == "ap") {
        if (router_is({"hazel"})) return -17;
        if (!wan::cable_connected()) return fail(output, "cable not in wan", -8);
        if (wan::detected_protocol() != "dhcp") return fail(output, "cable not in wan", -8);
        result = to_bridge(wan, lan, output);
    } else {
        return -99;
    }
    // Also after a refused access-point switch: the web interface waits for the restart.
    endpoints::restart_in_background(restart_line());
    return result;
}

}  // namespace

int modes::bridge_mode(int mode) {
    if (mode == 1) return to_wds();
    if (mode == 0) return to_relay();
    return 0;
}

extern "C" int switch_mode_to_router(const char *wan, const char *lan, json_object *output) {
    return endpoints::c_edge("switch_mode_to_router", endpoints::kFailedInside, [&] {
        return to_router(text(wan).c_str(), text(lan).c_str(), output);
    });
}

extern "C" int switch_mode_to_bridge(const char *wan, const char *lan, json_object *output) {
    return endpoints::c_edge("switch_mode_to_bridge", endpoints::kFailedInside,
                             [&] { return to_bridge(wan, lan, output); });
}

extern "C" int switch_mode_to_relay(void) {
    return endpoints::c_edge("switch_mode_to_relay", endpoints::kFailedInside,
                             [] { return to_relay(); });
}

extern "C" int switch_mode_to_wds(void) {
    return endpoints::c_edge("switch_mode_to_wds", endpoints::kFailedInside,
                             [] { return to_wds(); });
}

extern "C" int wireless_bridge_mode(int mode) {
    return endpoints::c_edge("wireless_bridge_mode", endpoints::kFailedInside,
                             [&] { return modes::bridge_mode(mode); });
}

int handlers::api_router_bridge_get(json_object *, json_object *output) {
    tq::Uci uci;
    std::string mode = uci.get("tqconfig.bridge.mode", 10);
    endpoints::add(output, "bridge", mode.empty() ? "router" : mode);
    return 0;
}

int handlers::api_router_bridge_set(json_object *input, json_object *output) {
    return bridge_set(input, output);
}
