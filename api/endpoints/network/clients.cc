// "/client/list" and "/client/block".
//
// The lists read /proc/net/arp and the leases once per request and run each tool once
// (one station dump per interface), instead of once per client: the answers are the same,
// and on a small router every process counts.
#include "api/endpoints/network/clients.h"
#include "api/endpoints/common/input.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/netdev.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/client_parse.hpp"
#include "api/endpoints/network/client_scan.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace clients {

using endpoints::read_device_file;
using endpoints::run_capture;
using endpoints::run_wait;

std::vector<std::string> wifi_interfaces() {
    return iw_interfaces(run_capture({"iw", "dev"}));
}

std::vector<std::string> wifi_interfaces_of_sysfs() {
    std::vector<std::string> names;
    for (auto &dev : endpoints::wireless_netdevs()) names.push_back(std::move(dev.name));
    return iw_interfaces_of(names);
}

std::vector<std::string> stations_of(const std::string &ifname) {
    if (!is_ifname(ifname)) return {};
    return station_macs(run_capture({"iw", "dev", ifname, "station", "dump"}));
}

std::string bridge_macs() {
    return showmacs_from_fdb(read_device_file("/sys/class/net/br-lan/brforward").value_or(""));
}

std::vector<std::string> wired_macs() {
    std::vector<std::pair<std::string, std::string>> ports;
    for (auto &name : endpoints::sysfs_names("/sys/class/net/br-lan/brif")) {
        auto port_no = read_device_file("/sys/class/net/br-lan/brif/" + name + "/port_no");
        ports.emplace_back(std::move(name), port_no.value_or(""));
    }
    const char *dev = get_lan_name();
    std::string port = bridge_port_of(showstp_names("br-lan", std::move(ports)), dev ? dev : "");
    return learned_macs(bridge_macs(), port);
}

namespace {

std::optional<std::vector<ArpClient>> scan_arp_clients() {
    auto arp = read_device_file("/proc/net/arp");
    if (!arp) return std::nullopt;
    return arp_clients(*arp, bridge_macs());
}

}  // namespace

std::size_t arp_client_count() {
    auto found = scan_arp_clients();
    return found ? found->size() : 0;
}

}  // namespace clients

namespace {

using namespace clients;

constexpr const char *kBlockFindKey = "tq_firewall.@access.name";
constexpr const char *kBlockName = "mac_block";

// The "mac" list key of the block section, "" when there is none.
std::string block_list_key(const tq::Uci &uci) {
    const std::string name = uci.find_section(kBlockFindKey, kBlockName);
    if (name.empty()) return {};
    return std::string(cut("tq_firewall." + name + ".mac", 99));
}

bool is_blocked(const tq::Uci &uci, const std::string &key, const std::string &mac) {
    return !key.empty() && uci.list_has(key.c_str(), mac.c_str());
}

std::optional<std::string> remote_addr(json_object *input) {
    if (!gjson_contain_key(input, "REMOTE_ADDR")) return std::nullopt;
    const char *r = gjson_get_string(input, "REMOTE_ADDR");
    return std::string(r ? r : "");
}

struct Sources {
    std::vector<ArpWords> arp;
    std::string leases;
};

// One client object of the open-driver list, members in the order the interface shows them.
json_object *client_object(const std::string &mac, bool blocked, const Sources &src,
                           bool complete_only, const std::optional<std::string> &remote,
                           const char *type) {
    json_object *obj = json_object_new_object();
    if (!obj) return nullptr;
    endpoints::add(obj, "mac", mac);
    gjson_add_boolean(obj, "blocked", blocked);
    if (auto ip = arp_ip_for(src.arp, mac, complete_only)) {
        gjson_add_string(obj, "ip", ip->c_str());
        if (remote) gjson_add_boolean(obj, "remote", *ip == *remote);
    }
    if (auto name = lease_name_for(src.leases, mac)) gjson_add_string(obj, "name", name->c_str());
    gjson_add_string(obj, "type", type);
    return obj;
}

// Two requests at once must not both find no block section and both make one.
pthread_mutex_t g_block_lock = PTHREAD_MUTEX_INITIALIZER;

void unlock_block_lock(void *) {
    pthread_mutex_unlock(&g_block_lock);
}

// An empty package file, so that the UCI store can load it; 0644 like every other package.
void ensure_package_file(const char *device_path) {
    std::string path = tq_root_path(device_path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// Makes the block section at index n of the access sections and returns its "mac" key.
std::string create_block_section(int n) {
    // A context of its own after `uci add`, so that it sees the new section.
    run_wait({"uci", "add", "tq_firewall", "access"});
    tq::Uci uci;
    if (!uci) return {};
    uci.commit("tq_firewall");
    const char *type = "tq_firewall.@access";
    uci.set_idx(type, n, "name", kBlockName);
    uci.set_idx(type, n, "src_network", "lan");
    uci.set_idx(type, n, "dest_network", "wan");
    std::string devices = "tq_firewall.@access[" + std::to_string(n) + "].dest_device";
    for (const char *dev : {"wg0", "tun0", "tap0"}) uci.add_list(devices.c_str(), dev);
    uci.set_idx(type, n, "forward", "DROP");
    uci.commit("tq_firewall");
    return "tq_firewall.@access[" + std::to_string(n) + "].mac";
}

// Adds or removes the MAC, drops the section with its last MAC, restarts the firewall.
void update_block_list(const std::string &mac, bool disable, json_object *output) {
    ensure_package_file("/etc/config/tq_firewall");

    std::string key;
    {
        tq::Uci uci;
        key = block_list_key(uci);
        if (key.empty() && uci) {
            int n = uci.section_count("tq_firewall.@access");
            uci.reset();
            key = create_block_section(n);
        }
    }
    {
        tq::Uci uci;
        if (uci && !key.empty()) {
            if (disable) {
                if (!uci.list_has(key.c_str(), mac.c_str())) uci.add_list(key.c_str(), mac.c_str());
            } else {
                uci.remove_list(key.c_str(), mac.c_str());
            }
            uci.commit("tq_firewall");
        }
        gjson_add_boolean(output, "status", disable);
    }
    {
        tq::Uci uci;
        if (uci) {
            std::string value;
            if (key.empty() || !uci.get(key.c_str(), 200, value)) {
                const std::string name = uci.find_section(kBlockFindKey, kBlockName);
                if (!name.empty()) uci.remove(("tq_firewall." + name).c_str());
            }
            uci.commit("tq_firewall");
        }
    }
    run_wait({tq_root_path("/etc/init.d/firewall"), "restart"});
}

int client_block(json_object *input, json_object *output) {
    const char *mac = gjson_get_string(input, "mac");
    // An empty entry would make a list rule without a MAC match: every LAN client cut off.
    if (!mac || !*mac) {
        gjson_add_string(output, "msg", "parameter (MAC) missing");
        return -5;
    }
    bool disable = endpoints::flag(input, "disable");

    // The lock is released also when the watchdog cancels this worker meanwhile; no
    // exception may cross the cleanup frame, so a failure is carried past it.
    std::exception_ptr failure;
    pthread_mutex_lock(&g_block_lock);
    pthread_cleanup_push(unlock_block_lock, nullptr);
    tq::edge_pass(
        [&] {
            update_block_list(mac, disable, output);
            return 0;
        },
        [&](const char *) {
            failure = std::current_exception();
            return 0;
        });
    pthread_cleanup_pop(1);
    if (failure) std::rethrow_exception(failure);
    return 0;
}

// The open-driver client list; 0, or -11 when the list cannot be made.
int clients_opendrv(json_object *input, json_object *output) {
    auto remote = remote_addr(input);
    tq::Uci uci;
    std::string key = block_list_key(uci);
    json_object *list = json_object_new_array();
    if (!list) return -11;
    int radios = uci.section_count("wireless.@wifi-device");

    Sources src;
    src.arp = arp_bridge_lines(read_device_file("/proc/net/arp").value_or(std::string()));
    src.leases = read_device_file("/tmp/dhcp.leases").value_or(std::string());

    for (const auto &ifname : wifi_interfaces()) {
        const char *type = radios == 2 && ifname.compare(0, 5, "wlan0") == 0 ? "5G" : "2.4G";
        for (const auto &mac : stations_of(ifname)) {
            json_object *obj =
                client_object(mac, is_blocked(uci, key, mac), src, true, remote, type);
            if (obj) gjson_array_add(list, obj);
        }
    }
    for (const auto &mac : wired_macs()) {
        json_object *obj = client_object(mac, is_blocked(uci, key, mac), src, false, remote, "LAN");
        if (obj) gjson_array_add(list, obj);
    }
    gjson_add_object(output, "clients", list);
    return 0;
}

void arp_map(list_head *head) {
    auto found = scan_arp_clients();
    if (!found || found->empty()) return;
    std::string leases = read_device_file("/tmp/dhcp.leases").value_or(std::string());
    for (const auto &c : *found) {
        auto *info = static_cast<client_info *>(std::calloc(1, sizeof(client_info)));
        if (!info) break;
        info->state = -1;
        info->link = 1;
        std::snprintf(info->ip, sizeof info->ip, "%s", c.ip.c_str());
        std::snprintf(info->mac, sizeof info->mac, "%s", c.mac.c_str());
        std::snprintf(info->name, sizeof info->name, "%s", lease_name_grep(leases, c.mac).c_str());
        list_add_front(head, &info->links);
    }
}

void free_client_list(list_head *head) noexcept {
    clients_list_deinit(head);
}
using ClientList = tq::Owner<list_head *, free_client_list>;

// The private-driver client list; 0, or -11 when the list head cannot be made.
int clients_private(json_object *input, json_object *output) {
    tq::Uci uci;
    auto remote = remote_addr(input);
    std::string key = block_list_key(uci);
    ClientList head(list_init());
    if (!head) return -11;
    arp_map(head.get());
    json_object *list = json_object_new_array();
    if (!list) return 0;
    tq_list_for_each(n, head.get()) {
        const client_info *c = tq_list_entry(n, client_info, links);
        json_object *obj = json_object_new_object();
        if (!obj) continue;
        gjson_add_string(obj, "name", c->name);
        gjson_add_string(obj, "ip", c->ip);
        gjson_add_string(obj, "mac", c->mac);
        if (remote) gjson_add_boolean(obj, "remote", *remote == c->ip);
        gjson_add_boolean(obj, "blocked", is_blocked(uci, key, c->mac));
        gjson_add_string(obj, "type", c->link == 1 ? "LAN" : "2G");
        gjson_array_add(list, obj);
    }
    gjson_add_object(output, "clients", list);
    return 0;
}

}  // namespace

bool clients::ageing_time_ok() {
    return sysfs_timer_text(
               read_device_file("/sys/class/net/br-lan/bridge/ageing_time").value_or("")) ==
           "180.00";
}

extern "C" int router_get_clients_for_opendrv(json_object *input, json_object *output) {
    return endpoints::c_edge("router_get_clients_for_opendrv", -11,
                             [&] { return clients_opendrv(input, output); });
}

extern "C" int get_ip_from_arp_map(struct list_head *head) {
    if (!head) return 0;
    return endpoints::c_edge("get_ip_from_arp_map", 0, [&] {
        arp_map(head);
        return 0;
    });
}

extern "C" void clients_list_deinit(struct list_head *head) {
    if (!head) return;
    tq_list_for_each_safe(node, head) {
        list_unlink(node);
        std::free(tq_list_entry(node, client_info, links));
    }
    std::free(head);
}

extern "C" int router_get_clients_for_mt76x8_private(json_object *input, json_object *output) {
    return endpoints::c_edge("router_get_clients_for_mt76x8_private", -11,
                             [&] { return clients_private(input, output); });
}

extern "C" int check_ageing_time_is_ok(void) {
    return endpoints::c_edge("check_ageing_time_is_ok", 0, [] { return ageing_time_ok() ? 1 : 0; });
}

int handlers::api_client_list(json_object *input, json_object *output) {
    const char *model = get_model_name();
    if (endpoints::model_is_nocase(model, {"larch"})) return clients_private(input, output);
    return clients_opendrv(input, output);
}

int handlers::api_client_block(json_object *input, json_object *output) {
    return client_block(input, output);
}
