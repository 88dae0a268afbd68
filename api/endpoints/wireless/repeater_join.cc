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

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/core/locks.hpp"
#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/common/validate.hpp"
#include "api/endpoints/common/waits.hpp"
#include "api/endpoints/handlers.h"
#include "api/endpoints/router/lan_restart.hpp"
#include "api/endpoints/router/modes.h"
#include "api/endpoints/wireless/radio_rules.hpp"
#include "api/endpoints/wireless/wireless.h"
#include "tqowner.hpp"
#include "tquci.hpp"
#include "tqutf8.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

// Owners of the wireless core's lists and records.
using ScanList = tq::Owner<list_head *, wifi_deinit_scan_list>;
using SavedList = tq::Owner<list_head *, wifi_deinit_saved_hotspot_list>;
struct FreeSetting {
    void operator()(wifi_setting *s) const noexcept { std::free(s); }
};
using Setting = std::unique_ptr<wifi_setting, FreeSetting>;

// Resumes the repeater manager when the request ends, however it ends.
struct ResumeManager {
    ~ResumeManager() { repeater_mgmt_enable(); }
};

std::string str(json_object *input, const char *key) {
    const char *v = gjson_get_string(input, key);
    return v ? v : "";
}

bool flag(json_object *input, const char *key) {
    const std::string v = str(input, key);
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

void join_wait(int waiting) {
    if (waiting)
        t_join_pause.emplace();
    else
        t_join_pause.reset();
}

// The network "wireless.sta" names: SSID and BSSID (lower case).
std::pair<std::string, std::string> station_network() {
    tq::Uci uci;
    std::string bssid = uci.get("wireless.sta.bssid", sizeof(wifi_setting::bssid));
    for (char &c : bssid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {uci.get("wireless.sta.ssid", sizeof(wifi_setting::ssid)), bssid};
}

std::pair<std::string, std::string> network_of(const wifi_setting &s) {
    std::string bssid = s.bssid;
    for (char &c : bssid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {s.ssid, bssid};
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

}  // namespace

extern "C" int wifi_get_scan(json_object *input, json_object *output) {
    (void)input;
    repeater_mgmt_disable();
    ResumeManager resume;
    return endpoints::c_edge("wifi_get_scan", -11, [&] {
        ScanList scan(list_init());
        if (!scan) {
            syslog(LOG_DEBUG, "%s() - can't allocate list\n", "wifi_get_scan");
            return -11;
        }
        const int count = endpoints::router_is_nocase({"larch"})
                              ? wifi_set_scan_for_mt76x8_private(scan.get())
                              : wifi_set_scan_for_open(scan.get());
        syslog(LOG_INFO, "[%5d] %s wifi scan finish. - scan list.size=%d\n", 116, "tq-sdk>>",
               count);
        SavedList saved(list_init());
        if (!saved) {
            syslog(LOG_DEBUG, "%s : can't allocate list\n", "wifi_get_scan");
            return -11;
        }
        wifi_read_saved_hotspot_from_config(saved.get(), "ssids");
        tq::JsonPtr wifis(json_object_new_array());
        for (list_head *n = scan.get()->next; n != scan.get(); n = n->next) {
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
    });
}

extern "C" int api_repeater_scan(json_object *input, json_object *output) {
    return wifi_get_scan(input, output);
}

extern "C" int wifi_get_valid_channel(const char *device, const char *ssid, const char *bssid,
                                      char *channel, size_t channel_size) {
    (void)device;
    (void)bssid;
    if (!endpoints::router_is({"larch"})) return 0;
    if (!ssid || !channel || channel_size == 0) return -105;
    const std::string out = endpoints::run_capture({"iwinfo", "ra0", "scan"});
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

extern "C" int api_repeater_join(json_object *input, json_object *output) {
    return endpoints::c_edge("api_repeater_join", -99, [&] {
        if (!gjson_contain_key(input, "ssid")) return endpoints::fail(output, "ssid missing", -5);
        std::string ssid = str(input, "ssid");
        // The scan shows bytes that are not UTF-8 as "\xNN": such a name joins by its bytes.
        if (std::string raw = tq::unescape_hex(ssid); !tq::is_utf8(raw)) ssid = std::move(raw);
        if (ssid.size() > 32) return endpoints::fail(output, "ssid length error", -102);
        if (!endpoints::storable(ssid, 32) || !endpoints::storable_members(input, {{"key", 63},
                                                                                   {"identity", 31},
                                                                                   {"encrypt", 31},
                                                                                   {"mac", 17},
                                                                                   {"channel", 15},
                                                                                   {"device", 15}}))
            return -4;
        const std::string encryption =
            gjson_contain_key(input, "encrypt") ? str(input, "encrypt") : "psk2";
        const bool saved = flag(input, "issaved");
        std::string key, identity, password;
        if (encryption.find("wpa") != std::string::npos) {
            identity = str(input, "identity");
            password = str(input, "key");
        } else if (gjson_contain_key(input, "key")) {
            key = str(input, "key");
        } else if (encryption != "none" && !saved) {
            return endpoints::fail(output, "key missing", -5);
        }
        if (!gjson_contain_key(input, "mac")) return endpoints::fail(output, "mac missing", -5);
        if (!gjson_contain_key(input, "channel"))
            return endpoints::fail(output, "channel missing", -5);
        if (!gjson_contain_key(input, "device"))
            return endpoints::fail(output, "device missing", -5);
        const std::string bssid = str(input, "mac");
        std::string channel = str(input, "channel"), device = str(input, "device");
        if (device.empty()) device = "radio0";
        // A value cut to its field would join with something else than was asked (a cut
        // key is a wrong key): refuse instead.
        if (key.size() > 63 || password.size() > 63 || identity.size() > 31 ||
            channel.size() > 15 || bssid.size() > 17 || device.size() > 15 ||
            encryption.size() > 31)
            return -4;
        const std::string mode = str(input, "mode");
        const bool wds = flag(input, "wds") || mode == "wds";
        if (mode == "relay") {
            const char *wan = get_wan_name();
            std::string detected;
            if (str_check_ifname_format(wan)) {
                core::WriterPause only_waiting;
                detected = endpoints::run_capture({"tq_wan_detect", wan});
                detected = wireless::word_of_line(detected, "", 1);
            }
            if (detected == "dhcp" || detected == "pppoe")
                return endpoints::fail(output, "cable not in wan", -8);
        }
        const int timeout = join_timeout(input);
        if (saved || channel.empty()) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s", channel.c_str());
            const int r = wifi_get_valid_channel(device.c_str(), ssid.c_str(), bssid.c_str(), buf,
                                                 sizeof buf);
            if (r < 0) return r;
            channel = buf;
        }
        Setting setting(wifi_init_setting_struct(
            ssid.c_str(), bssid.c_str(), key.c_str(), channel.c_str(), device.c_str(), 0,
            encryption.c_str(), wds ? 1 : 0, 0, identity.c_str(), password.c_str()));
        if (!setting) return -11;
        // Never the key or the password.
        syslog(LOG_INFO,
               "[%5d] %s join: saved=%d ssid=%s encryption=%s bssid=%s wds=%d device=%s "
               "identity=%s channel=%s\n",
               533, "tq-sdk>>", saved ? 1 : 0, ssid.c_str(), encryption.c_str(), bssid.c_str(),
               wds ? 1 : 0, device.c_str(), identity.c_str(), channel.c_str());

        repeater_mgmt_disable();
        ResumeManager resume;
        wifi_set_join_wait_hook(join_wait);
        const auto before = station_network();
        const int r = wifi_join(setting.get(), timeout);
        syslog(LOG_INFO, "[%5d] %s wifi_join return=%d\n", 539, "tq-sdk>>", r);
        // Another join may have written the station while this one waited: that one owns
        // it now, and this one's outcome changes nothing of it.
        const auto now = station_network();
        const bool own_station = now == network_of(*setting) || now == before;
        int result = 0;
        if (r == 0) {
            if (gjson_contain_key(input, "save2uci") && gjson_get_boolean(input, "save2uci")) {
                if (own_station) wifi_enable_sta_in_uci(1);
                Save2SSIDConfig(setting.get());
            }
            if (own_station) {
                wifi_save_to_uci_sta(setting.get());
                if (mode == "wds")
                    result = wireless_bridge_mode(1);
                else if (mode == "relay")
                    result = wireless_bridge_mode(0);
            }
        } else {
            result = join_failure(output, r);
            if (own_station) {
                wifi_enable_sta_in_uci(0);
                wifi_restart();
            }
        }
        if (mode == "wds" || mode == "relay") {
            std::string ip;
            if (mode == "relay") {
                tq::Uci uci;
                ip = uci.get("network.lan.ipaddr", 16);
            } else {
                const char *ifname = endpoints::router_is_nocase({"larch"}) ? "apcli0" : "wlan-sta";
                core::WriterPause only_waiting;
                for (int attempt = 0; attempt < endpoints::waits::kStationAddressTries; ++attempt) {
                    ip = station_address(ifname);
                    if (str_check_ip_format(ip.c_str())) break;
                    ip.clear();
                    sleep(1);
                }
            }
            gjson_add_string(output, "ip", ip.c_str());
            // Init scripts are named under the system root ("" on the device).
            const std::string r = tq::shell_quote(tq_sysroot());
            std::string restart = "sleep 1; " + r + "/etc/init.d/network restart; " + r +
                                  "/etc/init.d/dnsmasq restart";
            if (endpoints::router_is({"maple"}))
                restart += "; sleep 2; swconfig dev switch0 set phy_reset";
            else if (endpoints::router_is({"larch"}))
                restart += "; sleep 2; swconfig dev switch0 set reset 1";
            fork_exec2(restart.c_str());
        }
        return result;
    });
}
