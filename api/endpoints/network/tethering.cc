// "/tethering/info", "/tethering/set" and "/tethering/disconnect": a USB network device (or
// a spare Ethernet port) as the upstream link. /proc/net/dev and the options are read
// directly, without a process.
#include <json-c/json.h>

#include <string>

#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/tethering_parse.hpp"
#include "api/endpoints/network/wan.h"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

using endpoints::router_is;

void reload() {
    endpoints::restart_in_background(
        "sleep 1; /etc/init.d/network reload;/etc/init.d/dnsmasq restart");
}

int info(json_object *output) {
    if (router_is({"hazel", "larch"})) return -17;
    const char *spare = router_is({"acacia", "poplar", "maple", "ginkgo"}) ? "eth1" : "eth2";
    auto devices = tethering::candidate_devices(
        endpoints::read_device_file("/proc/net/dev").value_or(std::string()), spare);
    if (devices.empty()) return -18;
    json_object *list = json_object_new_array();
    for (const auto &d : devices) gjson_array_add_string(list, d.c_str());
    gjson_add_object(output, "devices", list);
    bool configured;
    {
        tq::Uci uci;
        configured = !uci.get("network.tethering.ifname", 64).empty();
    }
    if (configured) wan::read_if_status("tethering", output);
    gjson_add_string(output, "proto", "tethering");
    return 0;
}

// The device name is checked as an interface name: it ends up in netifd's configuration
// and in the command lines that read the interface.
int set(json_object *input) {
    const char *device = gjson_get_string(input, "device");
    if (endpoints::is_empty(device)) return -5;
    if (!str_check_ifname_format(device)) return -4;
    {
        tq::Uci uci;
        std::string dns = uci.whole("network.wan.dns");
        bool custom = uci.get("network.wan.custom_dns", 12) == "1";
        uci.set("network.tethering", "interface");
        uci.set("network.tethering.proto", "dhcp");
        uci.set("network.tethering.ifname", device);
        if (custom) uci.set("network.tethering.dns", dns.c_str());
        if (uci.get("network.tethering.metric", 12).empty())
            uci.set("network.tethering.metric", "30");
        if (!dns.empty() && custom)
            uci.set("network.tethering.peerdns", "0");
        else
            uci.remove("network.tethering.peerdns");
        uci.commit("network");
    }
    wan::ensure_zone_network("tethering");
    reload();
    return 0;
}

int disconnect(json_object *input) {
    if (endpoints::is_empty(gjson_get_string(input, "device"))) return -5;
    {
        tq::Uci uci;
        uci.remove("network.tethering");
        uci.commit("network");
    }
    reload();
    return 0;
}

}  // namespace

int handlers::api_tethering_info(json_object *, json_object *output) {
    return info(output);
}

int handlers::api_tethering_set(json_object *input, json_object *) {
    return set(input);
}

int handlers::api_tethering_disconnect(json_object *input, json_object *) {
    return disconnect(input);
}
