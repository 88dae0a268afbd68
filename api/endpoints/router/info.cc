// "/router/info" and "/router/status", the LAN helpers and the counts behind the status page.
//
// Files (/etc/tqversion, /etc/banner, /proc/..., the bridge's and the radios' sysfs files)
// are read directly rather than through cat/cut/grep pipelines or the tools that print
// them, and each remaining tool runs once with its arguments: same texts, fewer processes
// on every dashboard refresh.
#include "api/endpoints/router/info.h"

#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>

#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <string>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/netdev.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/client_parse.hpp"
#include "api/endpoints/network/client_scan.hpp"
#include "api/endpoints/network/clients.h"
#include "tquci.hpp"
#include "tqutf8.hpp"
#include "tqutil.h"

extern "C" {
int32_t g_wifi_cli_count = 0;
int32_t g_lan_cli_count = 0;
}

namespace {

using namespace clients;
using namespace endpoints;

// The owner's name as the dashboard shows it: at most 31 bytes, cut before a character
// that would not fit whole (a byte cut left half a character, which the answer then showed
// as "\xNN"). A byte outside UTF-8 counts as one character.
constexpr std::size_t kOwnerShown = 31;
std::string utf8_prefix(const std::string &s, std::size_t max) {
    std::size_t n = 0;
    while (n < s.size()) {
        const std::size_t len = std::max<std::size_t>(tq::utf8_sequence(s, n), 1);
        if (n + len > max) break;
        n += len;
    }
    return s.substr(0, n);
}

// Workers count at the same time; plug-ins read the counters as plain integers.
void store_count(int32_t &counter, int32_t value) {
    std::atomic_ref<int32_t>(counter).store(value, std::memory_order_relaxed);
}

std::string file_first_line(const char *device_path, std::size_t max) {
    auto text = read_device_file(device_path);
    return text ? std::string(first_line(*text, max)) : std::string();
}

// The state of what the C library reads its zone from (TZ, else its zone file: /etc/TZ on
// musl, a link to /tmp/TZ on the device; /etc/localtime on glibc).
struct ZoneKey {
    const char *tz;
    struct {
        ino_t ino;
        off_t size;
        timespec mtime;
    } files[3];
};

ZoneKey zone_key() {
    ZoneKey key{};
    key.tz = std::getenv("TZ");
    int i = 0;
    for (const char *path : {"/etc/TZ", "/tmp/TZ", "/etc/localtime"}) {
        struct stat st {};
        if (::stat(path, &st) == 0) key.files[i] = {st.st_ino, st.st_size, st.st_mtim};
        ++i;
    }
    return key;
}

bool operator==(const ZoneKey &a, const ZoneKey &b) {
    if (a.tz != b.tz) return false;
    for (int i = 0; i < 3; ++i) {
        const auto &x = a.files[i], &y = b.files[i];
        if (x.ino != y.ino || x.size != y.size || x.mtime.tv_sec != y.mtime.tv_sec ||
            x.mtime.tv_nsec != y.mtime.tv_nsec)
            return false;
    }
    return true;
}

// tzset rewrites the library's zone, which localtime_r and strftime's %Z read: it runs only
// when the zone changed, and all three under this lock.
std::mutex g_zone_lock;
ZoneKey g_zone_read;
bool g_zone_known = false;

// The time as `date` prints it, from the same C library and zone (read again once it
// changed: the administrator may set another meanwhile).
std::string local_time() {
    const ZoneKey key = zone_key();
    std::lock_guard<std::mutex> hold(g_zone_lock);
    if (!g_zone_known || !(key == g_zone_read)) {
        tzset();
        g_zone_read = key;
        g_zone_known = true;
    }
    const time_t now = std::time(nullptr);
    struct tm tm {};
    char text[64];
    if (!localtime_r(&now, &tm)) return {};
    return std::string(text, std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &tm));
}

void client_count_opendrv(json_object *output) {
    std::size_t wifi = 0;
    for (const auto &ifname : wifi_interfaces_of_sysfs()) wifi += stations_of(ifname).size();
    std::size_t lan = wired_macs().size();
    gjson_add_int(output, "wifi_cli_count", static_cast<int>(wifi));
    gjson_add_int(output, "lan_cli_count", static_cast<int>(lan));
    store_count(g_wifi_cli_count, static_cast<int32_t>(wifi));
    store_count(g_lan_cli_count, static_cast<int32_t>(lan));
}

void client_count_private(json_object *output) {
    gjson_add_int(output, "lan_cli_count", static_cast<int>(arp_client_count()));
}

void clients_count(json_object *output) {
    if (!ageing_time_ok()) run_wait({"brctl", "setageing", "br-lan", "180"});
    if (model_is_nocase(get_model_name(), {"larch"}))
        client_count_private(output);
    else
        client_count_opendrv(output);
}

void mem_info(json_object *output) {
    std::string meminfo = read_device_file("/proc/meminfo").value_or(std::string());
    // By name: kernels before 3.14 have no MemAvailable, so "Buffers" is not always line 4.
    endpoints::add(output, "mem_total", meminfo_value(meminfo, "MemTotal"));
    endpoints::add(output, "mem_free", meminfo_value(meminfo, "MemFree"));
    endpoints::add(output, "mem_buffers", meminfo_value(meminfo, "Buffers"));
}

void uptime_info(json_object *output) {
    endpoints::add(output, "local_time", local_time());
    auto uptime = read_device_file("/proc/uptime");
    gjson_add_string(output, "uptime", uptime ? uptime_text(*uptime).c_str() : "");
    // The first line as read, line end included.
    auto loadavg = read_device_file("/proc/loadavg");
    std::string load;
    if (loadavg) {
        std::size_t eol = loadavg->find('\n');
        load = cut(*loadavg, eol == std::string::npos ? loadavg->size() : eol + 1);
        load = cut(load, 63);
    }
    endpoints::add(output, "loadavg", load);
}

// The exported form of a step that adds members to output.
template <void (*Step)(json_object *)>
int exported_step(const char *name, json_object *output) {
    return c_edge(name, kFailedInside, [&] {
        Step(output);
        return 0;
    });
}

}  // namespace

namespace info {

// ifconfig prints a first line exactly for a device that exists, up or down.
bool lan_ready() {
    return netdev_exists("br-lan");
}

std::string lan_ip() {
    return tq::Uci().get("network.lan.ipaddr", 20);
}

}  // namespace info

extern "C" int lan_is_ready(void) {
    return c_edge("lan_is_ready", 0, [] { return info::lan_ready() ? 1 : 0; });
}

extern "C" int lan_get_ip(char *out) {
    if (!out) return 0;
    out[0] = '\0';
    return c_edge("lan_get_ip", kFailedInside, [&] {
        const std::string ip = info::lan_ip();
        std::memcpy(out, ip.c_str(), ip.size() + 1);
        return 0;
    });
}

extern "C" int get_client_count_for_opendrv(json_object *, json_object *output) {
    return exported_step<client_count_opendrv>("get_client_count_for_opendrv", output);
}

extern "C" int get_client_count_for_mt76x8_private(json_object *, json_object *output) {
    return exported_step<client_count_private>("get_client_count_for_mt76x8_private", output);
}

extern "C" int get_clients_count(json_object *, json_object *output) {
    return exported_step<clients_count>("get_clients_count", output);
}

extern "C" int get_mem_info(json_object *, json_object *output) {
    return exported_step<mem_info>("get_mem_info", output);
}

extern "C" int get_uptime_info(json_object *, json_object *output) {
    return exported_step<uptime_info>("get_uptime_info", output);
}

int handlers::api_router_info(json_object *, json_object *output) {
    gjson_add_string(output, "model", get_model_name());
    gjson_add_string(output, "ddns", get_ddns_name());
    gjson_add_string(output, "sn", get_service_code());
    gjson_add_string(output, "mac", get_default_mac());
    endpoints::add(output, "version", file_first_line("/etc/tqversion", 19));
    endpoints::add(output, "type", file_first_line("/etc/tqproduct", 31));
    endpoints::add(output, "ip", info::lan_ip());

    tq::Uci uci;
    std::string ssid, owner;
    if (uci) {
        int idx = uci.section_count("wireless.@wifi-device") == 2 ? 1 : 0;
        ssid = uci.get_idx("wireless.@wifi-iface", idx, "ssid", 33);
        owner = utf8_prefix(uci.get("tqconfig.general.owner", 256), kOwnerShown);
    }
    uci.reset();
    endpoints::add(output, "ssid", ssid);
    endpoints::add(output, "owner", owner);

    std::string banner = read_device_file("/etc/banner").value_or(std::string());
    endpoints::add(output, "system", banner_release(banner));
    endpoints::add(output, "kernel", file_first_line("/proc/version", 255));
    return 0;
}

int handlers::api_router_status(json_object *, json_object *output) {
    if (!info::lan_ready()) {
        gjson_add_string(output, "msg", "lan not ready");
        return -99;
    }
    endpoints::add(output, "ip_addr", info::lan_ip());
    const char *model = get_model_name();
    gjson_add_boolean(output, "has_sw", !model_is(model, {"hazel", "dogwood", "larch"}));
    gjson_add_string(output, "model", model);

    std::string wan_ifname, mode;
    {
        tq::Uci uci;
        wan_ifname = uci.get("network.wan.ifname", 16);
        mode = uci.get("tqconfig.bridge.mode", 10);
    }
    // An unset ifname means the WAN port was joined to the LAN (or there is none).
    const char *wan = get_wan_name();
    gjson_add_string(output, "port", !wan_ifname.empty() && wan_ifname == wan ? "wan" : "lan");
    endpoints::add(output, "mode", mode.empty() ? "router" : mode);

    clients_count(output);
    mem_info(output);
    uptime_info(output);
    return 0;
}
