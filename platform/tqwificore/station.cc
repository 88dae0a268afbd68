// libtqwificore: scans, the station ("wireless.sta") and its supplicant, joins, and the
// saved networks of the "ssids" package.
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scan_parse.hpp"
#include "tqcancel.hpp"
#include "tqedge.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqstation.hpp"
#include "tqtext.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

using wificore::ScanNet;

constexpr const char *kHotspotType = "@hotspot";
constexpr int kDefaultJoinSeconds = 20;

std::atomic<wifi_wait_hook_t> g_join_wait_hook{nullptr};

template <size_t N>
void copy_field(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text ? text : "");
}

bool is_larch() {
    return strcasecmp(get_model_name(), "larch") == 0;
}

// A package or section name that cannot change the UCI key it is put in and fits the
// library's 64-byte name fields.
bool valid_name(std::string_view name) {
    return name.size() <= 63 && tq::is_section_name(name);
}

std::string station_radio(const tq::Uci &uci) {
    std::string radio = uci.get("wireless.sta.device", 16);
    if (radio.empty()) radio = is_larch() ? "mt7628" : "radio0";
    return radio;
}

bool is_hex(std::string_view s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_enterprise(std::string_view enc) {
    return enc.find("wpa") != std::string_view::npos && enc.find("psk") == std::string_view::npos;
}

// The encryption words the station can use (a "+cipher" tail allowed).
bool known_encryption(std::string_view enc) {
    std::string_view base = enc.substr(0, enc.find('+'));
    for (const char *w : {"none", "wep", "wep-open", "wep-shared", "psk", "psk2", "psk-mixed",
                          "sae", "sae-mixed", "wpa", "wpa2", "wpa3", "wpa-mixed", "owe"})
        if (base == w) return true;
    return false;
}

void append(list_head *list, list_head *node) {
    list_add_front(list->prev, node);  // after the last entry: the list keeps its order
}

int fill_scan(list_head *list, const std::vector<ScanNet> &nets, const std::string &device) {
    int count = 0;
    for (const ScanNet &n : nets) {
        auto *e = static_cast<scan_entry *>(std::calloc(1, sizeof(scan_entry)));
        if (!e) break;
        copy_field(e->mac, n.mac.c_str());
        copy_field(e->ssid, n.ssid.c_str());
        copy_field(e->channel, n.channel.c_str());
        e->signal = n.signal;
        copy_field(e->encrypt, n.encrypt.c_str());
        copy_field(e->type, n.type.c_str());
        copy_field(e->device, device.c_str());
        append(list, &e->node);
        ++count;
    }
    return count;
}

// Output of the tool and its exit status; -1 when it could not run.
int run_tool(std::initializer_list<const char *> args, std::string &out) {
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    char *text = nullptr;
    int rc = tq_run_argv(argv.data(), nullptr, 0, &text);
    tq::MallocText owned(text);
    out = text ? text : "";
    return rc;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Writes the station section from the setting; the key and password only as UCI values.
bool write_station(const tq::Uci &uci, const wifi_setting &s, bool enable) {
    std::string network = uci.get("wireless.sta.network", 16);
    std::string ifname = tq::station_ifname(uci);
    bool ok = uci.set("wireless.sta", "wifi-iface") == 0;
    const bool eap = is_enterprise(s.encryption);
    auto put = [&](const char *option, const char *value) {
        std::string key = std::string("wireless.sta.") + option;
        ok = (*value ? uci.set(key.c_str(), value) : (uci.remove(key.c_str()), 0)) == 0 && ok;
    };
    put("device", *s.device ? s.device : (is_larch() ? "mt7628" : "radio0"));
    put("mode", "sta");
    put("network", network.empty() ? "wwan" : network.c_str());
    put("ifname", ifname.c_str());
    put("ssid", s.ssid);
    put("bssid", s.bssid);
    put("encryption", s.encryption);
    put("key", eap ? "" : s.key);
    put("identity", eap ? s.identity : "");
    put("password", eap ? s.password : "");
    put("wds", s.wds ? "1" : "0");
    if (enable) put("disabled", "0");
    return uci.commit("wireless") == 0 && ok;
}

// What one supplicant event means for a join in progress: 1 nothing yet, else the result.
int classify_event(std::string_view event) {
    auto has = [&](const char *w) { return event.find(w) != std::string_view::npos; };
    // Connected to some network: the STATUS reply tells whether it is the one asked for.
    if (has("CTRL-EVENT-CONNECTED")) return 1;
    if (has("CTRL-EVENT-EAP-FAILURE")) return -4;
    if (has("CTRL-EVENT-SSID-TEMP-DISABLED"))
        return has("reason=WRONG_KEY") ? -5 : (has("reason=EAP") ? -4 : -7);
    if (has("CTRL-EVENT-NETWORK-NOT-FOUND")) return -1;
    if (has("CTRL-EVENT-ASSOC-REJECT")) return -6;
    return 1;
}

// The supplicant's STATUS reply on a fresh connection, or "" when it does not answer.
std::string supplicant_status() {
    std::string reply;
    if (gcli_init_n_attach() != 0) return reply;
    char buf[2048];
    const char *words[] = {"STATUS"};
    if (gcli_send_requst(1, words, buf, sizeof buf) > 0) reply = buf;
    gcli_free();
    return reply;
}

// True while "wireless.sta" still names this setting's network: once another join wrote
// its own, what the supplicant reports is that join's.
bool station_is(const wifi_setting &setting) {
    tq::Uci uci;
    return uci.get("wireless.sta.ssid", sizeof setting.ssid) == setting.ssid &&
           strcasecmp(uci.get("wireless.sta.bssid", sizeof setting.bssid).c_str(), setting.bssid) ==
               0;
}

// Follows the supplicant until it reports this setting's association, a failure event
// comes or the time is up; -7 at once when another join took the station over.
int follow_supplicant(const wifi_setting &setting, int seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(seconds);
    bool attached = false;
    int result = -7;
    while (clock::now() < deadline) {
        if (!attached) {
            if (gcli_init_n_attach() != 0) {
                sleep_ms(200);
                continue;
            }
            attached = true;
        }
        char buf[2048];
        const char *words[] = {"STATUS"};
        if (gcli_send_requst(1, words, buf, sizeof buf) < 0) {
            gcli_free();
            attached = false;
            continue;
        }
        if (wificore::status_is_association(buf, setting.ssid, setting.bssid)) {
            result = 0;
            break;
        }
        if (wificore::status_value(buf, "wpa_state") == "COMPLETED" && !station_is(setting)) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        int wait = static_cast<int>(std::min<long long>(left.count(), 500));
        if (wait <= 0) break;
        char event[1024];
        int n = gcli_wait_event(event, sizeof event, wait);
        if (n < 0) {
            gcli_free();
            attached = false;
            continue;
        }
        if (n == 0) continue;
        int r = classify_event(event);
        if (r != 1) {
            if (station_is(setting)) result = r;
            break;
        }
    }
    gcli_free();
    return result;
}

wifi_setting *setting_from_hotspot(const tq::Uci &uci, const std::string &type, int i) {
    auto *s = static_cast<wifi_setting *>(std::calloc(1, sizeof(wifi_setting)));
    if (!s) return nullptr;
    const char *t = type.c_str();
    copy_field(s->ssid, uci.get_idx(t, i, "ssid", sizeof s->ssid).c_str());
    copy_field(s->bssid, uci.get_idx(t, i, "bssid", sizeof s->bssid).c_str());
    copy_field(s->key, uci.get_idx(t, i, "key", sizeof s->key).c_str());
    copy_field(s->channel, uci.get_idx(t, i, "channel", sizeof s->channel).c_str());
    copy_field(s->device, uci.get_idx(t, i, "device", sizeof s->device).c_str());
    copy_field(s->encryption, uci.get_idx(t, i, "encryption", sizeof s->encryption).c_str());
    s->wds = uci.get_idx(t, i, "wds", 4) == "1" ? 1 : 0;
    copy_field(s->identity, uci.get_idx(t, i, "identity", sizeof s->identity).c_str());
    copy_field(s->password, uci.get_idx(t, i, "password", sizeof s->password).c_str());
    return s;
}

// A saved network is joined without its key being sent again: an empty key (enterprise:
// password) is taken from the saved entry with the same SSID and BSSID.
void fill_from_saved(wifi_setting &s) {
    const bool eap = is_enterprise(s.encryption);
    if (eap ? *s.password != '\0' : *s.key != '\0') return;
    tq::Uci uci;
    const std::string type = std::string("ssids.") + kHotspotType;
    const int count = uci.section_count(type.c_str());
    for (int i = 0; i < count; ++i) {
        if (uci.get_idx(type.c_str(), i, "ssid", sizeof s.ssid + 1) != s.ssid ||
            strcasecmp(uci.get_idx(type.c_str(), i, "bssid", 19).c_str(), s.bssid) != 0)
            continue;
        if (eap) {
            if (!*s.identity)
                copy_field(s.identity,
                           uci.get_idx(type.c_str(), i, "identity", sizeof s.identity).c_str());
            copy_field(s.password,
                       uci.get_idx(type.c_str(), i, "password", sizeof s.password).c_str());
        } else {
            copy_field(s.key, uci.get_idx(type.c_str(), i, "key", sizeof s.key).c_str());
        }
        return;
    }
}

template <class Entry>
void deinit_list(list_head *list) {
    if (!list) return;
    tq_list_for_each_safe(node, list) std::free(tq_list_entry(node, Entry, node));
    std::free(list);
}

// A saved network is the one with this SSID and BSSID (the BSSID in either case).
bool is_saved_as(const tq::Uci &uci, const std::string &type, int i, const wifi_setting &s) {
    return uci.get_idx(type.c_str(), i, "ssid", 34) == s.ssid &&
           strcasecmp(uci.get_idx(type.c_str(), i, "bssid", 19).c_str(), s.bssid) == 0;
}

}  // namespace

extern "C" int wifi_set_scan_for_open(struct list_head *list) {
    if (!list) return -1;
    return tq::edge_hold(
        [&] {
            std::string ifname, device;
            {
                tq::Uci uci;
                ifname = tq::station_ifname(uci);
                device = station_radio(uci);
            }
            if (!str_check_ifname_format(ifname.c_str())) return 0;
            std::string out;
            // A radio busy with a scan of its own (hostapd, the supplicant) refuses for a moment.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (attempt) sleep_ms(500);
                if (run_tool({"iw", "dev", ifname.c_str(), "scan"}, out) == 0) break;
                out.clear();
            }
            return fill_scan(list, wificore::parse_iw_scan(out), device);
        },
        0);
}

extern "C" int wifi_set_scan_for_mt76x8_private(struct list_head *list) {
    if (!list) return -1;
    return tq::edge_hold(
        [&] {
            std::string out;
            run_tool({"iwinfo", "ra0", "scan"}, out);
            return fill_scan(list, wificore::parse_iwinfo_scan(out), "mt7628");
        },
        0);
}

extern "C" void wifi_deinit_scan_list(struct list_head *list) {
    deinit_list<scan_entry>(list);
}

extern "C" void wifi_deinit_saved_hotspot_list(struct list_head *list) {
    deinit_list<wifi_setting>(list);
}

extern "C" int wifi_read_saved_hotspot_from_config(struct list_head *list, const char *package) {
    if (!list || !package || !valid_name(package)) return -1;
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            const std::string type = std::string(package) + "." + kHotspotType;
            const int count = uci.section_count(type.c_str());
            int added = 0;
            for (int i = 0; i < count; ++i) {
                wifi_setting *s = setting_from_hotspot(uci, type, i);
                if (!s) break;
                append(list, &s->node);
                ++added;
            }
            return added;
        },
        -1);
}

extern "C" int wifi_check_is_saved(const char *ssid, const char *bssid, struct list_head *list) {
    if (!ssid || !bssid || !list) return 0;
    tq_list_for_each(n, list) {
        const wifi_setting *s = tq_list_entry(n, wifi_setting, node);
        if (std::strcmp(s->ssid, ssid) == 0 && strcasecmp(s->bssid, bssid) == 0) return 1;
    }
    return 0;
}

extern "C" struct wifi_setting *wifi_init_setting_struct(const char *ssid, const char *bssid,
                                                         const char *key, const char *channel,
                                                         const char *device, int unused6,
                                                         const char *encryption, int wds,
                                                         int unused9, const char *identity,
                                                         const char *password) {
    (void)unused6;
    (void)unused9;
    auto *s = static_cast<wifi_setting *>(std::calloc(1, sizeof(wifi_setting)));
    if (!s) return nullptr;
    copy_field(s->ssid, ssid);
    copy_field(s->bssid, bssid);
    copy_field(s->key, key);
    copy_field(s->channel, channel);
    copy_field(s->device, device);
    copy_field(s->encryption, encryption);
    s->wds = wds ? 1 : 0;
    copy_field(s->identity, identity);
    copy_field(s->password, password);
    s->node.next = s->node.prev = &s->node;
    return s;
}

extern "C" int wifi_verify_key_length(const char *key, const char *encryption) {
    std::string_view k = key ? key : "", enc = encryption ? encryption : "";
    if (k.empty() || enc.find("none") != std::string_view::npos) return 1;
    if (enc.find("wep") != std::string_view::npos) {
        const size_t n = k.size();
        return n == 5 || n == 13 || ((n == 10 || n == 26) && is_hex(k)) ? 1 : 0;
    }
    if (is_enterprise(enc)) return 1;
    return (k.size() >= 8 && k.size() <= 63) || (k.size() == 64 && is_hex(k)) ? 1 : 0;
}

extern "C" int wifi_join(struct wifi_setting *setting, int timeout) {
    if (!setting) return -7;
    return tq::edge_hold(
        [&] {
            const std::string_view enc = setting->encryption;
            if (!known_encryption(enc)) return -2;
            fill_from_saved(*setting);
            const bool open = enc.find("none") != std::string_view::npos || enc == "owe";
            if (!is_enterprise(enc) && !open &&
                (!*setting->key || !wifi_verify_key_length(setting->key, setting->encryption)))
                return -3;
            {
                tq::Uci uci;
                if (!uci || !write_station(uci, *setting, true)) return -7;
            }
            std::string ignored;
            run_tool({"wifi", "reload"}, ignored);
            const wifi_wait_hook_t hook = g_join_wait_hook.load();
            if (hook) hook(1);
            const int r = follow_supplicant(*setting, timeout > 0 ? timeout : kDefaultJoinSeconds);
            if (hook) hook(0);
            return r;
        },
        -7);
}

extern "C" void wifi_set_join_wait_hook(wifi_wait_hook_t hook) {
    g_join_wait_hook.store(hook);
}

extern "C" int wifi_enable_sta_in_uci(int flag) {
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            if (!wifi_check_sta_is_configed()) return -1;
            if (uci.set("wireless.sta.disabled", flag ? "0" : "1") != 0) return -1;
            return uci.commit("wireless") == 0 ? 0 : -1;
        },
        -1);
}

extern "C" int wifi_save_to_uci_sta(struct wifi_setting *setting) {
    if (!setting) return -1;
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            // The switch stays where the join or wifi_enable_sta_in_uci left it.
            return uci && write_station(uci, *setting, false) ? 0 : -1;
        },
        -1);
}

extern "C" int Save2SSIDConfig(struct wifi_setting *setting) {
    if (!setting) return -1;
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            if (!uci) return -1;
            const std::string type = std::string("ssids.") + kHotspotType;
            const int count = uci.section_count(type.c_str());
            std::string name;
            for (int i = 0; i < count && name.empty(); ++i)
                if (is_saved_as(uci, type, i, *setting)) name = uci.section_name(type.c_str(), i);
            for (int n = 0; name.empty(); ++n) {
                std::string candidate = "hotspot" + std::to_string(n), unused;
                if (!uci.get(("ssids." + candidate).c_str(), 32, unused)) name = candidate;
            }
            if (!valid_name(name)) return -1;
            const std::string base = "ssids." + name;
            bool ok = uci.set(base.c_str(), "hotspot") == 0;
            auto put = [&](const char *option, const char *value) {
                std::string key = base + "." + option;
                ok = (*value ? uci.set(key.c_str(), value) : (uci.remove(key.c_str()), 0)) == 0 &&
                     ok;
            };
            put("ssid", setting->ssid);
            put("bssid", setting->bssid);
            put("key", setting->key);
            put("channel", setting->channel);
            put("device", setting->device);
            put("encryption", setting->encryption);
            put("wds", setting->wds ? "1" : "0");
            put("identity", setting->identity);
            put("password", setting->password);
            return uci.commit("ssids") == 0 && ok ? 0 : -1;
        },
        -1);
}

extern "C" int wifi_remove_from_saved_ssids(struct wifi_setting *setting) {
    if (!setting) return -1;
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            if (!uci) return -1;
            const std::string type = std::string("ssids.") + kHotspotType;
            bool removed = false;
            for (int i = uci.section_count(type.c_str()) - 1; i >= 0; --i) {
                if (!is_saved_as(uci, type, i, *setting)) continue;
                std::string name = uci.section_name(type.c_str(), i);
                if (valid_name(name) && uci.remove(("ssids." + name).c_str()) == 0) removed = true;
            }
            if (!removed) return 0;
            return uci.commit("ssids") == 0 ? 0 : -1;
        },
        -1);
}

extern "C" struct wifi_setting *wifi_read_default_config(void) {
    return tq::edge_hold(
        [&]() -> wifi_setting * {
            tq::Uci uci;
            std::string ssid;
            if (!uci.get("wireless.sta.ssid", 33, ssid) || ssid.empty()) return nullptr;
            const std::string radio = station_radio(uci);
            std::string channel;
            if (valid_name(radio))
                channel = uci.get(("wireless." + radio + ".channel").c_str(), 16);
            return wifi_init_setting_struct(ssid.c_str(), uci.get("wireless.sta.bssid", 18).c_str(),
                                            uci.get("wireless.sta.key", 64).c_str(),
                                            channel.c_str(), radio.c_str(), 0,
                                            uci.get("wireless.sta.encryption", 32).c_str(),
                                            uci.get("wireless.sta.wds", 4) == "1" ? 1 : 0, 0,
                                            uci.get("wireless.sta.identity", 32).c_str(),
                                            uci.get("wireless.sta.password", 64).c_str());
        },
        static_cast<wifi_setting *>(nullptr));
}

extern "C" int wifi_check_is_enable_wds(struct wifi_setting *setting) {
    return setting && setting->wds ? 1 : 0;
}

extern "C" int wifi_check_sta_is_configed(void) {
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            return uci.get("wireless.sta.ssid", 33).empty() ? 0 : 1;
        },
        0);
}

extern "C" int wifi_check_sta_is_enable(void) {
    return tq::edge_hold(
        [&] {
            tq::Uci uci;
            if (uci.get("wireless.sta.ssid", 33).empty()) return 0;
            return uci.get("wireless.sta.disabled", 4) == "1" ? 0 : 1;
        },
        0);
}

extern "C" int wifi_check_wpa_is_running(void) {
    return tq::edge_hold(
        [&] {
            std::string ifname;
            {
                tq::Uci uci;
                ifname = tq::station_ifname(uci);
            }
            if (!str_check_ifname_format(ifname.c_str())) return 0;
            struct stat st;
            const std::string path = tq_root_path("/var/run/wpa_supplicant/") + ifname;
            return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0;
        },
        0);
}

extern "C" int wifi_check_repeater_is_connected(const char *radio) {
    return tq::edge_hold(
        [&] {
            {
                tq::Uci uci;
                if (uci.get("wireless.sta.ssid", 33).empty() ||
                    uci.get("wireless.sta.disabled", 4) == "1")
                    return 0;
                if (radio && *radio && station_radio(uci) != radio) return 0;
            }
            if (!wifi_check_wpa_is_running()) return 0;
            return wificore::status_value(supplicant_status(), "wpa_state") == "COMPLETED" ? 1 : 0;
        },
        0);
}

extern "C" int wifi_reload(void) {
    return fork_exec2("wifi reload >/dev/null 2>/dev/null") == 0 ? 0 : -1;
}

extern "C" int wifi_restart(void) {
    return fork_exec2("wifi >/dev/null 2>/dev/null") == 0 ? 0 : -1;
}
