// "/wan/..." endpoints and the WAN helpers other groups use.
//
// Tools run from argument vectors where the documented command line is a fixed pipe of one
// tool into grep: the same answer, one process instead of three. Options and files are
// read directly, never through a `uci get` child.
#include "api/endpoints/network/wan.h"
#include "api/endpoints/common/client.hpp"
#include "api/endpoints/common/input.hpp"

#include <unistd.h>

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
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
#include "api/endpoints/network/wan_parse.hpp"
#include "api/endpoints/router/admin_util.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

extern "C" {
char tq_protocol[16] = "";
}

namespace {

using endpoints::fail;
using endpoints::router_is;
using endpoints::run_capture;

std::mutex protocol_lock;

// The reload after a WAN change, with the spelling of each caller's line kept.
void reload_network_dnsmasq(bool blank_after_semicolon) {
    endpoints::restart_in_background(
        blank_after_semicolon ? "sleep 1; /etc/init.d/network reload; /etc/init.d/dnsmasq restart"
                              : "sleep 1; /etc/init.d/network reload;/etc/init.d/dnsmasq restart");
}

// The interface an `ifstatus <name>` line (optionally with " 2>/dev/null") asks about;
// nothing for any other command line.
std::optional<std::string> if_status_name(std::string_view cmd) {
    constexpr std::string_view prefix = "ifstatus ", quiet = " 2>/dev/null";
    if (cmd.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view name = cmd.substr(prefix.size());
    if (name.size() > quiet.size() && name.substr(name.size() - quiet.size()) == quiet)
        name.remove_suffix(quiet.size());
    return std::string(name);
}

json_object *member(json_object *obj, const char *key) {
    json_object *v = nullptr;
    return obj && json_object_object_get_ex(obj, key, &v) ? v : nullptr;
}

json_object *first_element(json_object *obj, const char *key) {
    json_object *array = member(obj, key);
    if (!array || !json_object_is_type(array, json_type_array)) return nullptr;
    if (json_object_array_length(array) == 0) return nullptr;
    return json_object_array_get_idx(array, 0);
}

void add_shared(json_object *output, const char *key, json_object *value) {
    gjson_add_object(output, key, json_object_get(value));
}

// Adds the members of an interface status as `ifstatus` prints it.
int add_if_status(const std::string &text, json_object *output) {
    if (text.empty() || text.find("not found") != std::string::npos) return 0;
    tq::JsonPtr status(json_tokener_parse(text.c_str()));

    if (json_object *v4 = first_element(status.get(), "ipv4-address")) {
        if (json_object *address = member(v4, "address")) add_shared(output, "ip", address);
        if (json_object *mask = member(v4, "mask")) {
            std::string dotted = wan::prefix_netmask(json_object_get_int64(mask));
            if (!dotted.empty()) endpoints::add(output, "mask", dotted);
        }
    }
    if (json_object *proto = member(status.get(), "proto")) add_shared(output, "proto", proto);
    if (json_object *route = first_element(status.get(), "route")) {
        if (json_object *target = member(route, "target")) {
            const char *t = json_object_get_string(target);
            if (t && std::strcmp(t, "0.0.0.0") == 0) {
                if (json_object *hop = member(route, "nexthop")) add_shared(output, "gateway", hop);
            } else {
                add_shared(output, "gateway", target);
            }
        }
    }

    tq::Uci uci;
    if (uci.get("tqconfig.general.manual_dns", 10) == "1") {
        json_object *list = json_object_new_array();
        const std::string servers = uci.get("dhcp.@dnsmasq[0].server", 128);
        for (std::string_view w : tq::fields(servers))
            gjson_array_add_string(list, std::string(w).c_str());
        gjson_add_object(output, "dns", list);
    } else if (json_object *dns = member(status.get(), "dns-server")) {
        add_shared(output, "dns", dns);
    }
    json_object *device = member(status.get(), "device");
    if (device && json_object_is_type(device, json_type_string))
        add_shared(output, "device", device);
    return 0;
}

}  // namespace

int wan::read_if_status(std::string_view ifname, json_object *output) {
    std::string name(ifname);
    if (!str_check_ifname_format(name.c_str())) return 0;
    return add_if_status(run_capture({"ifstatus", name}), output);
}

namespace {

bool cable_present() {
    if (router_is({"acacia", "linden", "spruce", "ginkgo", "poplar", "larch"}))
        return wan::swconfig_link_up(
            run_capture({"swconfig", "dev", "switch0", "port", "0", "show"}));
    if (router_is({"maple"}))
        return wan::swconfig_link_up(
            run_capture({"swconfig", "dev", "switch0", "port", "1", "show"}));
    return wan::ethtool_link_up(run_capture({"ethtool", "eth0"}));
}

}  // namespace

bool wan::cable_connected() {
    if (!cable_present()) return false;
    if (!tq::Uci().get("network.wan.metric", 10).empty()) return true;
    // Readers call this too: the repair is a write, after the writer in progress (skipped
    // when that one does not end in time; the next call repairs it).
    core::WriterHold write;
    if (!write.held()) return true;
    tq::Uci uci;
    if (uci.get("network.wan.metric", 10).empty()) {
        uci.set("network.wan.metric", "10");
        uci.commit("network");
    }
    return true;
}

void wan::ensure_zone_network(const char *network) {
    if (!network) return;
    tq::Uci uci;
    for (int i = 0; i < 10; ++i) {
        if (uci.get_idx("firewall.@zone", i, "name", 100) != "wan") continue;
        // Whole: a list longer than any buffer keeps every network.
        std::string current =
            uci.whole(("firewall.@zone[" + std::to_string(i) + "].network").c_str());
        std::string list = wan::zone_network_list(current, network);
        uci.set_idx("firewall.@zone", i, "network", list.c_str());
        uci.commit("firewall");
        sync();
        endpoints::run_wait({tq_root_path("/etc/init.d/firewall"), "reload"});
        break;
    }
}

std::string wan::detected_protocol() {
    const char *wan = get_wan_name();
    if (!str_check_ifname_format(wan)) return {};
    // Only waiting for the detector: a writer lets other writers go on meanwhile.
    core::WriterPause only_waiting;
    return first_word(run_capture({"tq_wan_detect", wan},
                                  endpoints::waits::tool_limit_ms(endpoints::waits::kDetectMs)),
                      64);
}

namespace {

using endpoints::client_mac;

int wan_info(json_object *input, json_object *output) {
    std::string macclone;
    {
        tq::Uci uci;
        macclone = uci.get("tqconfig.general.macclone", 10);
        if (router_is({"hazel"}) && macclone.empty()) {
            std::string remote = client_mac(input);
            if (!remote.empty() && remote == uci.get("wireless.sta.macaddr", 20)) {
                core::WriterHold write;
                tq::Uci fresh;
                if (write.held() && fresh.get("tqconfig.general.macclone", 10).empty() &&
                    remote == fresh.get("wireless.sta.macaddr", 20)) {
                    fresh.set("tqconfig.general.macclone", "1");
                    fresh.commit("tqconfig");
                }
            }
        }
    }
    gjson_add_boolean(output, "macclone", macclone.substr(0, 1) == "1");
    if (check_router_is_bridge()) return -26;
    if (router_is({"hazel"})) {
        gjson_add_string(output, "proto", "");
        return fail(output, "cable not in wan", -17);
    }
    if (!wan::cable_connected()) return fail(output, "cable not in wan", -8);
    std::string user, password;
    {
        tq::Uci uci;
        if (uci.get("network.wan.ifname", 20).empty()) return fail(output, "no wan", -99);
    }
    gjson_add_boolean(output, "cableinwan", 1);
    wan::read_if_status("wan", output);
    const char *proto = gjson_get_string(output, "proto");
    if (proto && std::strcmp(proto, "pppoe") == 0) {
        tq::Uci uci;
        endpoints::add(output, "username", uci.get("network.wan.username", 130));
        endpoints::add(output, "password", uci.get("network.wan.password", 130));
    }
    return 0;
}

int access_set_dhcp(json_object *, json_object *) {
    const char *wan = get_wan_name();
    {
        tq::Uci uci;
        uci.remove("network.wan.ipaddr");
        uci.remove("network.wan.netmask");
        uci.remove("network.wan.gateway");
        uci.remove("network.wan.dns");
        uci.set("network.wan.proto", "dhcp");
        uci.set("network.wan.peerdns", "1");
        uci.set("network.wan.ifname", wan);
        uci.commit("network");
    }
    wan::ensure_zone_network("wan");
    reload_network_dnsmasq(false);
    return 0;
}

// Every check runs before the first write: staged changes are shared, so a refused setup
// must not leave half of itself for the next commit of "network".
int access_set_static(json_object *input, json_object *output) {
    const char *ipaddr = gjson_get_string(input, "ipaddr");
    const char *gateway = gjson_get_string(input, "gateway");
    const char *netmask = gjson_get_string(input, "netmask");
    const char *dns1 = gjson_get_string(input, "dns1");
    const char *dns2 = gjson_get_string(input, "dns2");
    if (!str_check_ip_format(ipaddr)) return fail(output, "ipaddr format error", -4);
    if (!str_check_ip_format(gateway)) return fail(output, "gateway format error", -4);
    if (!str_check_ip_format(netmask)) return fail(output, "netmask format error", -4);
    if (!gjson_contain_key(input, "dns1") || endpoints::is_empty(dns1))
        return fail(output, "dns missing", -5);
    if (!str_check_ip_format(dns1)) return fail(output, "dns format error", -4);
    if (!endpoints::is_empty(dns2) && !str_check_ip_format(dns2))
        return fail(output, "dns format error", -4);

    std::string dns = std::string(dns1) + " " + (dns2 ? dns2 : "");
    while (!dns.empty() && dns.back() == ' ') dns.pop_back();
    {
        tq::Uci uci;
        uci.set("network.wan.ifname", get_wan_name());
        uci.set("network.wan.proto", "static");
        uci.set("network.wan.ipaddr", ipaddr);
        uci.set("network.wan.gateway", gateway);
        uci.set("network.wan.netmask", *netmask ? netmask : "255.255.255.0");
        uci.remove("network.lan.dns");
        uci.set("network.wan.peerdns", "0");
        uci.set("network.wan.dns", dns.c_str());
        uci.commit("network");
    }
    wan::ensure_zone_network("wan");
    reload_network_dnsmasq(true);
    return 0;
}

int access_set_pppoe(json_object *input, json_object *output) {
    const char *user = gjson_get_string(input, "username");
    const char *password = gjson_get_string(input, "password");
    if (endpoints::is_empty(user) || endpoints::is_empty(password))
        return fail(output, "missing username/password configuration information", -5);
    if (!endpoints::storable(user, 128) || !endpoints::storable(password, 128)) return -4;
    {
        tq::Uci uci;
        uci.set("network.wan.ifname", get_wan_name());
        uci.set("network.wan.proto", "pppoe");
        uci.set("network.wan.username", user);
        uci.set("network.wan.password", password);
        uci.set("network.wan.disabled", "0");
        uci.remove("network.wan.ipaddr");
        uci.remove("network.wan.netmask");
        uci.remove("network.wan.gateway");
        uci.commit("network");
    }
    wan::ensure_zone_network("wan");
    reload_network_dnsmasq(false);

    // Only waiting now, and only reading after: other writers go on meanwhile (should the
    // writer lock not come back in time, the core answers "busy").
    core::WriterPause only_waiting;
    wait_process_timeout(endpoints::waits::pppoe_setup_seconds());
    tq::MallocText log(getShellCommandReturnDynamic("logread | grep pppd | tail -20"));
    if (!log) return 0;
    int result = wan::pppoe_log_result(log.get());
    if (result == -9) gjson_add_string(output, "msg", log.get());
    return result;
}

int access_set(json_object *input, json_object *output) {
    const char *proto = gjson_get_string(input, "proto");
    if (!proto) return fail(output, "missing proto configuration information", -5);
    std::string_view p(proto);
    if (p == "dhcp") return access_set_dhcp(input, output);
    if (p == "static") return access_set_static(input, output);
    if (p == "pppoe") return access_set_pppoe(input, output);
    return fail(output, "unknow proto", -4);
}

int access_get(json_object *, json_object *output) {
    if (check_router_is_bridge()) return -26;
    if (router_is({"hazel"})) {
        gjson_add_string(output, "proto", "");
        return fail(output, "cable not in wan", -17);
    }
    if (!wan::cable_connected()) return fail(output, "cable not in wan", -8);
    const char *wan = get_wan_name();
    std::string command = std::string("tq_wan_detect ") + (wan ? wan : "");
    // The detector is not started twice for the same device; a running one leaves the
    // word of the last detection.
    if (getProcessRunStatus2("tq_wan_detect", command.c_str()) != 0) {
        std::string word = wan::detected_protocol();
        std::lock_guard<std::mutex> hold(protocol_lock);
        std::snprintf(tq_protocol, sizeof tq_protocol, "%s", word.c_str());
    }
    char proto[sizeof tq_protocol];
    {
        std::lock_guard<std::mutex> hold(protocol_lock);
        std::memcpy(proto, tq_protocol, sizeof proto);
    }
    proto[sizeof proto - 1] = '\0';
    gjson_add_string(output, "proto", proto);
    return 0;
}

int pppoe_enable(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "proto"))
        return fail(output, "missing proto configuration information", -5);
    // The web interface sends "enable" true to take the WAN down.
    bool enable = endpoints::flag(input, "enable");
    {
        tq::Uci uci;
        uci.set("network.wan.disabled", enable ? "1" : "0");
        uci.commit("network");
    }
    endpoints::run_wait({tq_root_path("/etc/init.d/network"), "reload"});
    return 0;
}

int lan_switch(json_object *input, json_object *output) {
    const char *mode = gjson_get_string(input, "mode");
    if (!mode) return fail(output, "missing mode configuration information", -5);
    std::string_view m(mode);
    if (m == "wan2lan") {
        std::string word = wan::detected_protocol();
        if (word == "dhcp" || word == "pppoe")
            return fail(output, "please remove internet cable", -29);
    } else if (m != "lan2wan") {
        return -4;
    }
    const char *wan = get_wan_name();
    const char *lan = get_lan_name();
    {
        tq::Uci uci;
        if (router_is({"larch"})) {
            if (m == "wan2lan") {
                uci.set("network.lan.ifname", "eth0");
                uci.remove("network.wan.ifname");
            } else {
                uci.remove("network.lan.ifname");
                uci.set("network.wan.ifname", "eth0");
            }
        } else if (m == "wan2lan") {
            uci.remove("network.wan.ifname");
            uci.remove("network.wan6.ifname");
            std::string both = std::string(lan) + " " + wan;
            uci.set("network.lan.ifname", both.substr(0, 15).c_str());
        } else {
            uci.remove("network.lan.ifname");
            uci.set("network.lan.ifname", lan);
            uci.set("network.wan.ifname", wan);
            uci.set("network.wan6.ifname", wan);
        }
        uci.commit("network");
    }
    endpoints::restart_in_background("sleep 1; /etc/init.d/network reload");
    return 0;
}

}  // namespace

extern "C" int cmm_read_if_status(const char *command, json_object *output) {
    if (!command || !output) return 0;
    return endpoints::c_edge("cmm_read_if_status", endpoints::kFailedInside, [&] {
        if (auto name = if_status_name(command)) return wan::read_if_status(*name, output);
        tq::MallocText text(getShellCommandReturnDynamic(command));
        return add_if_status(text ? text.get() : "", output);
    });
}

extern "C" int wan_check_cable(void) {
    return endpoints::c_edge("wan_check_cable", 0, [] { return wan::cable_connected() ? 1 : 0; });
}

extern "C" int ensure_wan_zone_network(const char *network) {
    return endpoints::c_edge("ensure_wan_zone_network", endpoints::kFailedInside, [&] {
        wan::ensure_zone_network(network);
        return 0;
    });
}

int handlers::api_wan_info(json_object *input, json_object *output) {
    return wan_info(input, output);
}

int handlers::api_wan_cableconnected(json_object *, json_object *output) {
    gjson_add_boolean(output, "CableInWan", wan::cable_connected());
    return 0;
}

int handlers::api_wan_access_set(json_object *input, json_object *output) {
    return access_set(input, output);
}

int handlers::api_wan_access_get(json_object *input, json_object *output) {
    return access_get(input, output);
}

int handlers::api_wan_pppoe_enable(json_object *input, json_object *output) {
    return pppoe_enable(input, output);
}

int handlers::api_wan_lan_switch(json_object *input, json_object *output) {
    return lan_switch(input, output);
}
