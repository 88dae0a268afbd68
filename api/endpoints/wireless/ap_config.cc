// "/ap/enable" and "/ap/update", each by SSID and radio (version 1) or by index (version 2).
#include <json-c/json.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/wireless/radio_rules.hpp"
#include "api/endpoints/wireless/wireless.h"
#include "tqtext.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

constexpr const char *kIfaceType = "wireless.@wifi-iface";
constexpr const char *kReload = "wifi reload >/dev/null 2>/dev/null";
// Keys: a 64-digit PSK is whole and a longer one shows as longer, never cut to fit.
constexpr size_t kSsidSize = 33, kKeySize = 66, kNameSize = 16, kShortSize = 10, kOptionSize = 12;

using endpoints::text;

// A radio named by a request becomes part of a UCI key: only a plain section name may.
bool valid_radio(const std::string &radio) {
    return radio.size() < kNameSize && tq::is_section_name(radio);
}

std::string radio_key(const std::string &radio, const char *option) {
    return "wireless." + radio + "." + option;
}

// True when radio is the section name of a radio ("wifi-device") of the configuration.
bool radio_exists(const std::string &radio) {
    if (!valid_radio(radio)) return false;
    tq::Uci uci;
    const int count = uci.section_count("wireless.@wifi-device");
    for (int i = 0; i < count; ++i)
        if (uci.section_name("wireless.@wifi-device", i) == radio) return true;
    return false;
}

// The index of "id" when it names an existing interface, else -1.
int interface_index(json_object *input, const tq::Uci &uci) {
    const int i = gjson_get_int(input, "id");
    return i >= 0 && i < uci.section_count(kIfaceType) ? i : -1;
}

// The first access point with that SSID on that radio, or -1.
int find_ap(const tq::Uci &uci, const std::string &ssid, const std::string &radio, bool log) {
    const int count = uci.section_count(kIfaceType);
    for (int i = 0; i < count; ++i) {
        const std::string s = uci.get_idx(kIfaceType, i, "ssid", kSsidSize),
                          mode = uci.get_idx(kIfaceType, i, "mode", kShortSize),
                          device = uci.get_idx(kIfaceType, i, "device", kNameSize);
        if (log)
            syslog(LOG_DEBUG, "[%5d] %s %d: ssid=%s, mode=%s, device=%s, disabled=%s\n", 1573,
                   "tq-sdk>>", i, s.c_str(), mode.c_str(), device.c_str(),
                   uci.get_idx(kIfaceType, i, "disabled", kShortSize).c_str());
        if (s == ssid && mode == "ap" && device == radio) {
            if (log)
                syslog(LOG_DEBUG, "[%5d] %s %d: bSSIDFound=%d, index=%d\n", 1582, "tq-sdk>>", i, 1,
                       i);
            return i;
        }
    }
    return -1;
}

// Writes the radio's speed options; false when a write failed.
bool write_speed(const tq::Uci &uci, const std::string &radio,
                 const std::optional<wireless::SpeedOptions> &o) {
    if (!o) return true;
    bool ok = true;
    if (o->htmode) ok = uci.set(radio_key(radio, "htmode").c_str(), o->htmode->c_str()) == 0;
    if (o->delete_htmode) uci.remove(radio_key(radio, "htmode").c_str());
    ok = uci.set(radio_key(radio, "hwmode").c_str(), o->hwmode.c_str()) == 0 && ok;
    if (o->noscan) ok = uci.set(radio_key(radio, "noscan").c_str(), o->noscan->c_str()) == 0 && ok;
    return ok;
}

int enable_by_ssid(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "ssid")) return r;
    if (int r = endpoints::required(input, output, "enable", "enable command")) return r;
    const bool enable = gjson_get_boolean(input, "enable");
    if (!gjson_contain_key(input, "radio")) return endpoints::fail(output, "radio value error", -4);
    tq::Uci uci;
    const int i = find_ap(uci, text(input, "ssid"), text(input, "radio"), true);
    if (i < 0) return 0;
    uci.set_idx(kIfaceType, i, "disabled", enable ? "0" : "1");
    if (enable) {
        const std::string device = uci.get_idx(kIfaceType, i, "device", kNameSize);
        if (valid_radio(device)) uci.set(radio_key(device, "disabled").c_str(), "0");
    }
    uci.commit("wireless");
    uci.reset();
    sync();
    fork_exec2(kReload);
    if (enable) verify_ap_enable(i);
    return 0;
}

int enable_by_index(json_object *input, json_object *output) {
    tq::Uci uci;
    const int i = interface_index(input, uci);
    if (i < 0) return -4;
    if (int r = endpoints::required(input, output, "enable")) return r;
    const char *target = gjson_get_boolean(input, "enable") ? "0" : "1";
    if (uci.get_idx(kIfaceType, i, "disabled", kShortSize) == target)
        return endpoints::fail(output, "don't modify the ap.", 1);
    if (uci.set_idx(kIfaceType, i, "disabled", target) != 0 || uci.commit("wireless") != 0)
        return -99;
    uci.reset();
    fork_exec2(kReload);
    return 0;
}

int new_ssid(json_object *input, json_object *output) {
    tq::Uci uci;
    const int i = interface_index(input, uci);
    if (i < 0) return -4;
    if (!gjson_contain_key(input, "newssid")) return 1;
    const std::string ssid = text(input, "newssid");
    if (ssid.empty() || ssid.size() > 32)
        return endpoints::fail(output, "newssid length error!", -4);
    if (uci.get_idx(kIfaceType, i, "ssid", kSsidSize) == ssid) return 1;
    if (uci.set_idx(kIfaceType, i, "ssid", ssid.c_str()) != 0 || uci.commit("wireless") != 0)
        return -99;
    return 0;
}

int new_password(json_object *input, json_object *output) {
    tq::Uci uci;
    const int i = interface_index(input, uci);
    if (i < 0) return -4;
    if (!gjson_contain_key(input, "key") || !gjson_contain_key(input, "encrypt")) return 1;
    const std::string key = text(input, "key"), encrypt = text(input, "encrypt");
    if (!wifi_verify_key_length(key.c_str(), encrypt.c_str()))
        return endpoints::fail(output, "wrong key length", -101);
    if (!key.empty() && (encrypt.empty() || encrypt == "none"))
        return endpoints::fail(output, "encrypt missing or error", -4);
    if (uci.get_idx(kIfaceType, i, "key", kKeySize) == key) return 1;
    if (uci.set_idx(kIfaceType, i, "key", key.c_str()) != 0 ||
        uci.set_idx(kIfaceType, i, "encryption", encrypt.c_str()) != 0 ||
        uci.commit("wireless") != 0)
        return -99;
    return 0;
}

int new_channel(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "channel") || !gjson_contain_key(input, "radio")) return 1;
    const std::string channel = text(input, "channel"), radio = text(input, "radio");
    if (channel.empty()) return endpoints::fail(output, "channel error", -4);
    if (!valid_radio(radio)) return endpoints::fail(output, "radio error", -4);
    if (wifi_check_repeater_is_connected(radio.c_str()))
        return endpoints::fail(output, "don't modify the channel when repeater is connected.", 1);
    tq::Uci uci;
    const std::string key = radio_key(radio, "channel");
    if (uci.get(key.c_str(), kOptionSize) == channel) return 1;
    if (uci.set(key.c_str(), channel.c_str()) != 0 || uci.commit("wireless") != 0) return -99;
    return 0;
}

int new_speed(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "radio") || !gjson_contain_key(input, "htmode")) return 1;
    const std::string label = text(input, "htmode"), radio = text(input, "radio");
    if (label.empty()) return endpoints::fail(output, "htmode error", -4);
    if (!valid_radio(radio)) return endpoints::fail(output, "jradio error", -4);
    tq::Uci uci;
    const bool n150 = wireless::is_n150_model(get_model_name());
    if (!write_speed(uci, radio, wireless::speed_options_v2(n150, label))) return -99;
    uci.commit("wireless");
    return 0;
}

// The steps in their order; the first refusal ends it, a change reloads Wi-Fi.
int update_by_index(json_object *input, json_object *output) {
    bool changed = false;
    for (auto step : {new_ssid, new_password, new_channel, new_speed}) {
        const int r = step(input, output);
        if (r < 0) return r;
        changed = changed || r == 0;
    }
    if (changed) fork_exec2(kReload);
    return 0;
}

int update_by_ssid(json_object *input, json_object *output) {
    static const struct {
        const char *member, *msg;
        int code;
    } required[] = {{"ssid", "ssid missing", -5},       {"key", "key missing", -5},
                    {"encrypt", "encrypt missing", -5}, {"radio", "radio value error", -4},
                    {"channel", "channel missing", -5}, {"htmode", "htmode missing", -5}};
    for (const auto &r : required)
        if (!gjson_contain_key(input, r.member)) return endpoints::fail(output, r.msg, r.code);
    const std::string ssid = text(input, "ssid"), key = text(input, "key"),
                      encrypt = text(input, "encrypt"), radio = text(input, "radio"),
                      channel = text(input, "channel"), label = text(input, "htmode");
    if (!wifi_verify_key_length(key.c_str(), encrypt.c_str()))
        return endpoints::fail(output, "wrong key length", -101);
    const bool rename = gjson_contain_key(input, "newssid") && text(input, "newssid") != ssid;
    const std::string newssid = text(input, "newssid");
    if (rename && (newssid.empty() || newssid.size() > 32))
        return endpoints::fail(output, "wrong new ssid length", -102);
    tq::Uci uci;
    const int i = find_ap(uci, ssid, radio, false);
    if (i < 0 || !valid_radio(radio)) return endpoints::fail(output, "ssid not found", -5);
    if (rename && uci.get_idx(kIfaceType, i, "ssid", kSsidSize) != newssid)
        uci.set_idx(kIfaceType, i, "ssid", newssid.c_str());
    if (uci.get_idx(kIfaceType, i, "key", kKeySize) != key)
        uci.set_idx(kIfaceType, i, "key", key.c_str());
    uci.set_idx(kIfaceType, i, "encryption", encrypt.c_str());
    if (!wifi_check_repeater_is_connected(radio.c_str()) &&
        uci.get(radio_key(radio, "channel").c_str(), kOptionSize) != channel)
        uci.set(radio_key(radio, "channel").c_str(), channel.c_str());
    const bool n150 = wireless::is_n150_model(get_model_name());
    write_speed(uci, radio, wireless::speed_options_v1(n150, label));
    uci.commit("wireless");
    uci.reset();
    wifi_reload();
    return 0;
}

// Control characters, and lengths the steps do not check themselves (SSIDs and keys have
// their own answers): refused wherever a change enters, a plug-in's call as well, before
// any step writes. 0, or -4 with its "msg".
int unstorable(json_object *input, json_object *output) {
    if (endpoints::storable_members(input, {{"ssid", 128},
                                            {"newssid", 128},
                                            {"key", 128},
                                            {"encrypt", 31},
                                            {"channel", 15},
                                            {"htmode", 31}}))
        return 0;
    return endpoints::fail(output, "format error", -4);
}

}  // namespace

extern "C" int verify_ap_enable(int i) {
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "sleep 5; disabled=$(uci get wireless.@wifi-iface[%d].disabled); "
                  "upstr=$(ifconfig $(uci get wireless.@wifi-iface[%d].ifname) | grep UP | "
                  "awk -F ' ' '{print $1}'); if [ \"$disabled\" = \"0\" ] || [ \"$disabled\" = "
                  "\"\" ] && [ \"$upstr\" != \"UP\" ]; then wifi >/dev/null 2>/dev/null; fi",
                  i, i);
    fork_exec2(cmd);
    return 0;
}

extern "C" int ap_enalbe_v1(json_object *input, json_object *output) {
    return endpoints::c_edge("ap_enalbe_v1", endpoints::kFailedInside,
                             [&] { return enable_by_ssid(input, output); });
}

extern "C" int ap_enalbe_v2(json_object *input, json_object *output) {
    return endpoints::c_edge("ap_enalbe_v2", endpoints::kFailedInside,
                             [&] { return enable_by_index(input, output); });
}

int handlers::api_ap_enable(json_object *input, json_object *output) {
    return gjson_contain_key(input, "id") ? enable_by_index(input, output)
                                          : enable_by_ssid(input, output);
}

extern "C" int update_ssid(json_object *input, json_object *output) {
    return endpoints::c_edge("update_ssid", endpoints::kFailedInside, [&] {
        if (int r = unstorable(input, output)) return r;
        return new_ssid(input, output);
    });
}

extern "C" int update_password(json_object *input, json_object *output) {
    return endpoints::c_edge("update_password", endpoints::kFailedInside, [&] {
        if (int r = unstorable(input, output)) return r;
        return new_password(input, output);
    });
}

extern "C" int update_channel(json_object *input, json_object *output) {
    return endpoints::c_edge("update_channel", endpoints::kFailedInside, [&] {
        if (int r = unstorable(input, output)) return r;
        return new_channel(input, output);
    });
}

extern "C" int update_speed(json_object *input, json_object *output) {
    return endpoints::c_edge("update_speed", endpoints::kFailedInside, [&] {
        if (int r = unstorable(input, output)) return r;
        return new_speed(input, output);
    });
}

extern "C" int ap_update_v2(json_object *input, json_object *output) {
    return endpoints::c_edge("ap_update_v2", endpoints::kFailedInside, [&] {
        if (int r = unstorable(input, output)) return r;
        return update_by_index(input, output);
    });
}

extern "C" int ap_update_v1(json_object *input, json_object *output) {
    return endpoints::c_edge("ap_update_v1", endpoints::kFailedInside, [&] {
        if (int r = unstorable(input, output)) return r;
        return update_by_ssid(input, output);
    });
}

int handlers::api_ap_update(json_object *input, json_object *output) {
    if (int r = unstorable(input, output)) return r;
    if (!gjson_contain_key(input, "id")) return update_by_ssid(input, output);
    // A radio that names no radio is refused before any step writes, with the answer of the
    // step that checks it.
    if (gjson_contain_key(input, "radio") && !radio_exists(text(input, "radio")))
        return endpoints::fail(
            output, gjson_contain_key(input, "channel") ? "radio error" : "jradio error", -4);
    return update_by_index(input, output);
}
