// "/repeater/scan" and "/repeater/join".
#include <arpa/inet.h>
#include <json-c/json.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/core/locks.hpp"
#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/manager_pause.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/common/waits.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/wan.h"
#include "api/endpoints/router/modes.h"
#include "api/endpoints/wireless/radio_rules.hpp"
#include "api/endpoints/wireless/wireless.h"
#include "tqowner.hpp"
#include "tqstation.hpp"
#include "tqtext.hpp"
#include "tquci.hpp"
#include "tqutf8.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

// Owners of the wireless core's lists and records.
using ScanList = tq::Owner<list_head *, wifi_deinit_scan_list>;
using SavedList = tq::Owner<list_head *, wifi_deinit_saved_hotspot_list>;
using Setting = tq::Malloced<wifi_setting>;

using endpoints::text;

// The join's flags are "true" or "1", nothing else.
bool true_or_one(json_object *input, const char *key) {
    const std::string v = text(input, key);
    return v == "true" || v == "1";
}

// The result and "msg" of a failed join (wifi_join's codes).
int join_failure(json_object *output, int r) {
    static const struct {
        int code;
        const char *msg;
        int result;
    } table[] = {{-1, "wifi not in range", -105},
                 {-2, "wrong encryption", -106},
                 {-3, "wrong key length", -101},
                 {-4, "wpa wrong", -103},
                 {-5, "wrong key", -100},
                 {-6, "wifi not in range", -105},
                 {-7, "time out or unknow errors", -6}};
    for (const auto &row : table)
        if (row.code == r) return endpoints::fail(output, row.msg, row.result);
    return r;
}

// While the join only waits for the supplicant, other writers go on.
thread_local std::optional<core::WriterPause> t_join_pause;

// Counts the joins that wrote the station, each bumping it under the writer lock just after
// its write: the join whose number it still is owns the station. Names never tell: a later
// join may ask for the very network an earlier one wrote.
std::atomic<unsigned long> g_station_writes{0};
// The number this thread's join took when it wrote the station (0: it wrote nothing).
thread_local unsigned long t_station_write = 0;

void join_wait(int waiting) {
    if (waiting) {
        t_station_write = ++g_station_writes;
        t_join_pause.emplace();
    } else {
        t_join_pause.reset();
    }
}

// "timeout" in seconds; absent or out of range: the default.
int join_timeout(json_object *input) {
    using namespace endpoints::waits;
    if (!gjson_contain_key(input, "timeout")) return kJoinSecondsDefault;
    const int t = gjson_get_int(input, "timeout");
    return t >= 1 && t <= kJoinSecondsMax ? t : kJoinSecondsDefault;
}

// The station's IPv4 address as ifconfig shows it ("" when it has none).
std::string station_address(const char *ifname) {
    const std::string out = endpoints::run_capture({"ifconfig", ifname});
    std::string word = wireless::word_of_line(out, "inet addr:", 2);
    return word.rfind("addr:", 0) == 0 ? word.substr(5) : "";
}

// The scan with the saved mark of each network; the repeater manager rests meanwhile.
int scan_networks(json_object *output) {
    endpoints::ManagerPause rest;
    ScanList scan(list_init());
    if (!scan) {
        syslog(LOG_DEBUG, "%s() - can't allocate list\n", "wifi_get_scan");
        return -11;
    }
    const int count = endpoints::router_is_nocase({"larch"})
                          ? wifi_set_scan_for_mt76x8_private(scan.get())
                          : wifi_set_scan_for_open(scan.get());
    syslog(LOG_INFO, "[%5d] %s wifi scan finish. - scan list.size=%d\n", 116, "tq-sdk>>", count);
    SavedList saved(list_init());
    if (!saved) {
        syslog(LOG_DEBUG, "%s : can't allocate list\n", "wifi_get_scan");
        return -11;
    }
    wifi_read_saved_hotspot_from_config(saved.get(), "ssids");
    tq::JsonPtr wifis(json_object_new_array());
    tq_list_for_each(n, scan.get()) {
        const scan_entry *e = tq_list_entry(n, scan_entry, node);
        json_object *o = json_object_new_object();
        gjson_add_string(o, "ssid", e->ssid);
        gjson_add_string(o, "mac", e->mac);
        gjson_add_string(o, "channel", e->channel);
        gjson_add_int(o, "signal", e->signal);
        gjson_add_string(o, "encrypt", e->encrypt);
        gjson_add_boolean(o, "issaved", wifi_check_is_saved(e->ssid, e->mac, saved.get()));
        gjson_add_string(o, "type", e->type);
        gjson_add_string(o, "device", e->device);
        gjson_array_add(wifis.get(), o);
    }
    gjson_add_object(output, "wifis", wifis.release());
    return 0;
}

}  // namespace

extern "C" int wifi_get_scan(json_object *, json_object *output) {
    return endpoints::c_edge("wifi_get_scan", endpoints::kFailedInside,
                             [&] { return scan_networks(output); });
}

int handlers::api_repeater_scan(json_object *, json_object *output) {
    return scan_networks(output);
}

extern "C" int wifi_get_valid_channel(const char *device, const char *ssid, const char *bssid,
                                      char *channel, size_t channel_size) {
    (void)device;
    (void)bssid;
    if (!endpoints::router_is({"larch"})) return 0;
    if (!ssid || !channel || channel_size == 0) return -105;
    const std::string out = endpoints::run_capture(
        {"iwinfo", "ra0", "scan"}, endpoints::waits::tool_limit_ms(endpoints::waits::kScanMs));
    // The SSID is looked for as plain text; the channel is on one of the next three lines.
    std::string word;
    size_t at = out.find(ssid);
    if (at != std::string::npos) {
        size_t pos = out.find('\n', at);
        for (int line = 0; line < 3 && pos != std::string::npos && word.empty(); ++line) {
            size_t end = out.find('\n', pos + 1);
            std::string text = out.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
            if (text.find("Channel") != std::string::npos)
                word = wireless::word_of_line(text, "Channel", 4);
            pos = end;
        }
    }
    std::snprintf(channel, channel_size, "%s", word.c_str());
    return word.empty() ? -105 : 0;
}

extern "C" int get_ip_by_interface(const char *ifname, char *out) {
    if (!ifname || !out || std::strlen(ifname) >= IFNAMSIZ) return -1;
    tq::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    ifreq req{};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", ifname);
    if (::ioctl(fd.get(), SIOCGIFADDR, &req) != 0) return -1;
    const auto *addr = reinterpret_cast<const sockaddr_in *>(&req.ifr_addr);
    char text[INET_ADDRSTRLEN] = "";
    if (!::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text)) return -1;
    std::snprintf(out, INET_ADDRSTRLEN, "%s", text);
    return 0;
}

namespace {

// What a join asks for, as read from its request.
struct JoinRequest {
    std::string ssid, bssid, encryption, key, identity, password, channel, device, mode;
    bool saved = false, wds = false;
    int timeout = 0;
};

// Reads and checks the request in its fixed order; 0, or the first refusal's code (with
// its "msg" where it has one). The channel of a saved network, or of one given without,
// is looked up here.
int read_join(json_object *input, json_object *output, JoinRequest &req) {
    if (int r = endpoints::required(input, output, "ssid")) return r;
    req.ssid = text(input, "ssid");
    // The scan shows bytes that are not UTF-8 as "\xNN": such a name joins by its bytes.
    if (std::string raw = tq::unescape_hex(req.ssid); !tq::is_utf8(raw)) req.ssid = std::move(raw);
    if (req.ssid.size() > 32) return endpoints::fail(output, "ssid length error", -102);
    // A value cut to its field would join with something else than was asked (a cut key is
    // a wrong key): refuse instead.
    if (!endpoints::storable(req.ssid, 32) || !endpoints::storable_members(input, {{"key", 63},
                                                                                   {"identity", 31},
                                                                                   {"encrypt", 31},
                                                                                   {"mac", 17},
                                                                                   {"channel", 15},
                                                                                   {"device", 15}}))
        return -4;
    req.encryption = gjson_contain_key(input, "encrypt") ? text(input, "encrypt") : "psk2";
    req.saved = true_or_one(input, "issaved");
    if (req.encryption.find("wpa") != std::string::npos) {
        req.identity = text(input, "identity");
        req.password = text(input, "key");
    } else if (gjson_contain_key(input, "key")) {
        req.key = text(input, "key");
    } else if (req.encryption != "none" && !req.saved) {
        return endpoints::fail(output, "key missing", -5);
    }
    if (int r = endpoints::required(input, output, "mac")) return r;
    if (int r = endpoints::required(input, output, "channel")) return r;
    if (int r = endpoints::required(input, output, "device")) return r;
    req.bssid = text(input, "mac");
    req.channel = text(input, "channel");
    req.device = text(input, "device");
    if (req.device.empty()) req.device = "radio0";
    req.mode = text(input, "mode");
    req.wds = true_or_one(input, "wds") || req.mode == "wds";
    if (req.mode == "relay") {
        const std::string detected = wan::detected_protocol();
        if (detected == "dhcp" || detected == "pppoe")
            return endpoints::fail(output, "cable not in wan", -8);
    }
    req.timeout = join_timeout(input);
    if (req.saved || req.channel.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", req.channel.c_str());
        const int r = wifi_get_valid_channel(req.device.c_str(), req.ssid.c_str(),
                                             req.bssid.c_str(), buf, sizeof buf);
        if (r < 0) return r;
        req.channel = buf;
    }
    return 0;
}

// Joins the network and keeps what the outcome asks for: the station and the mode after
// success, the station switched off after a failure. Another join may have written the
// station while this one waited: that one owns it then, and this one's outcome changes
// nothing of it.
int join(const JoinRequest &req, bool save2uci, json_object *output) {
    Setting setting(wifi_init_setting_struct(req.ssid.c_str(), req.bssid.c_str(), req.key.c_str(),
                                             req.channel.c_str(), req.device.c_str(), 0,
                                             req.encryption.c_str(), req.wds ? 1 : 0, 0,
                                             req.identity.c_str(), req.password.c_str()));
    if (!setting) return -11;
    // Never the key or the password.
    syslog(LOG_INFO,
           "[%5d] %s join: saved=%d ssid=%s encryption=%s bssid=%s wds=%d device=%s "
           "identity=%s channel=%s\n",
           533, "tq-sdk>>", req.saved ? 1 : 0, req.ssid.c_str(), req.encryption.c_str(),
           req.bssid.c_str(), req.wds ? 1 : 0, req.device.c_str(), req.identity.c_str(),
           req.channel.c_str());

    endpoints::ManagerPause rest;
    wifi_set_join_wait_hook(join_wait);
    const unsigned long before = g_station_writes.load();
    t_station_write = 0;
    const int r = wifi_join(setting.get(), req.timeout);
    // The writer lock back, also when a failure inside the join skipped the hook's end.
    t_join_pause.reset();
    syslog(LOG_INFO, "[%5d] %s wifi_join return=%d\n", 539, "tq-sdk>>", r);
    if (core::writer_lost()) return core::kBusy;
    // A join that wrote nothing (refused before its write) owns the station only as long as
    // no other join wrote it meanwhile.
    const bool own_station =
        g_station_writes.load() == (t_station_write ? t_station_write : before);
    if (r != 0) {
        if (own_station) {
            wifi_enable_sta_in_uci(0);
            wifi_restart();
        }
        return join_failure(output, r);
    }
    if (save2uci) {
        if (own_station) wifi_enable_sta_in_uci(1);
        Save2SSIDConfig(setting.get());
    }
    if (!own_station) return 0;
    wifi_save_to_uci_sta(setting.get());
    if (req.mode == "wds") return modes::bridge_mode(1);
    if (req.mode == "relay") return modes::bridge_mode(0);
    return 0;
}

// After a WDS or relay join, whatever its outcome: the address the router now has ("ip")
// and the network restart.
void after_bridge_join(const std::string &mode, json_object *output) {
    std::string ip;
    if (mode == "relay") {
        ip = tq::Uci().get("network.lan.ipaddr", 16);
    } else {
        const std::string ifname = tq::station_ifname(tq::Uci());
        core::WriterPause only_waiting;
        for (int attempt = 0; attempt < endpoints::waits::kStationAddressTries; ++attempt) {
            ip = station_address(ifname.c_str());
            if (str_check_ip_format(ip.c_str())) break;
            ip.clear();
            sleep(1);
        }
        if (!only_waiting.resume()) return;
    }
    endpoints::add(output, "ip", ip);
    std::string restart = "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart";
    if (endpoints::router_is({"maple"}))
        restart += "; sleep 2; swconfig dev switch0 set phy_reset";
    else if (endpoints::router_is({"larch"}))
        restart += "; sleep 2; swconfig dev switch0 set reset 1";
    endpoints::restart_in_background(restart);
}

}  // namespace

int handlers::api_repeater_join(json_object *input, json_object *output) {
    JoinRequest req;
    if (int r = read_join(input, output, req)) return r;
    const int result = join(req, endpoints::flag(input, "save2uci"), output);
    if ((req.mode == "wds" || req.mode == "relay") && !core::writer_lost())
        after_bridge_join(req.mode, output);
    return result;
}
