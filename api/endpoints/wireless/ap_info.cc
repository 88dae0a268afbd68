// "/ap/list" and "/ap/info", the radio block they share, and the current transmit power.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/wireless/radio_facts.hpp"
#include "api/endpoints/wireless/radio_rules.hpp"
#include "api/endpoints/wireless/wireless.h"
#include "tqowner.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

constexpr const char *kIfaceType = "wireless.@wifi-iface";
constexpr const char *kRadioType = "wireless.@wifi-device";
// Keys: a 64-digit PSK is whole and a longer one shows as longer, never cut to fit.
constexpr size_t kSsidSize = 33, kKeySize = 66, kEncSize = 32, kNameSize = 16, kShortSize = 10,
                 kOptionSize = 12;

std::string get_idx(uci_context *ctx, const char *type, int i, const char *option, size_t size) {
    std::string buf(size, '\0');
    if (!ctx || guci2_get_idx(ctx, type, i, option, buf.data(), size) != 0) return {};
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// The fourth word of iwinfo's "Channel" line for the interface ("" when none).
std::string live_channel(const std::string &ifname) {
    if (ifname.empty()) return {};
    return wireless::word_of_line(endpoints::run_capture({"iwinfo", ifname, "info"}), "Channel", 4);
}

// The block of radio n.
void radio_block(uci_context *ctx, json_object *record, int n, const wireless::RadioFacts &facts) {
    auto opt = [&](const char *name) { return get_idx(ctx, kRadioType, n, name, kOptionSize); };
    char name[kNameSize] = "";
    if (ctx) guci2_section_name(ctx, kRadioType, n, name, sizeof name);
    const std::string channel = opt("channel"), hwmode = opt("hwmode"), htmode = opt("htmode"),
                      noscan = opt("noscan");
    std::string txpower = opt("txpower");
    if (txpower.empty()) {
        char power[kOptionSize] = "";
        verify_txpower(name, power, sizeof power);
        txpower = power;
    }
    const std::string band = wireless::band_rule(opt("band"), channel);
    const char *model = get_model_name();
    const bool n150 = wireless::is_n150_model(model);

    const std::string label = wireless::ap_label(n150, htmode, hwmode, noscan);
    if (!label.empty()) endpoints::add(record, "htmode", label);
    endpoints::add(record, "txpower", txpower);
    endpoints::add(record, "band", band);
    gjson_add_int(record, "txpower_max", wireless::ap_info_txpower_max(model));
    json_object *channels = json_object_new_array();
    for (long c : wireless::iw_list_channels(facts.iw_list(), band.rfind("2G", 0) == 0,
                                             wireless::Skip165::prefix))
        json_object_array_add(channels, json_object_new_int(static_cast<int>(c)));
    gjson_array_add_string(channels, "auto");
    gjson_add_object(record, "channels", channels);
    json_object *labels = json_object_new_array();
    for (const auto &l : wireless::htmode_labels(facts.htmodelist(n), n150))
        gjson_array_add_string(labels, l.c_str());
    gjson_add_object(record, "htmodelist", labels);
}

// The interface name iwinfo shows for the SSID: the first word of the first line holding
// it (found as plain text).
std::string ifname_of_ssid(const std::string &ssid) {
    if (ssid.empty()) return {};
    const std::string out = endpoints::run_capture({"iwinfo"});
    size_t at = out.find(ssid);
    if (at == std::string::npos) return {};
    size_t b = out.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    size_t e = out.find_first_of(" \t\n", b);
    return out.substr(b, e == std::string::npos ? e : e - b);
}

int open_ap_info(json_object *output) {
    tq::JsonPtr aps(json_object_new_array());
    tq::Uci uci;
    const wireless::RadioFacts facts;
    const int count = uci.section_count(kIfaceType);
    for (int i = 0; i < count; ++i) {
        auto opt = [&](const char *name, size_t size) {
            return uci.get_idx(kIfaceType, i, name, size);
        };
        if (opt("mode", kShortSize) != "ap") continue;
        const std::string device = opt("device", kNameSize), ifname = opt("ifname", kNameSize);
        int n = 0;
        if (std::sscanf(device.c_str(), "radio%d", &n) != 1) n = 0;
        std::string channel = uci.get_idx(kRadioType, n, "channel", kOptionSize);
        if (channel.compare(0, 4, "auto") != 0) {
            const std::string live = live_channel(ifname);
            if (!live.empty() && live.compare(0, 7, "unknown") != 0 && live != channel)
                channel = live;
        }
        const std::string band =
            wireless::band_rule(uci.get_idx(kRadioType, n, "band", kOptionSize), channel);

        json_object *ap = json_object_new_object();
        gjson_add_int(ap, "id", i);
        endpoints::add(ap, "ssid", opt("ssid", kSsidSize));
        gjson_add_string(ap, "mode", "ap");
        endpoints::add(ap, "network", opt("network", kNameSize));
        endpoints::add(ap, "encryption", opt("encryption", kEncSize));
        endpoints::add(ap, "device", device);
        endpoints::add(ap, "key", opt("key", kKeySize));
        endpoints::add(ap, "channel", channel);
        endpoints::add(ap, "band", band);
        gjson_add_boolean(ap, "up", opt("disabled", kShortSize) != "1");
        radio_block(uci.get(), ap, n, facts);
        gjson_array_add(aps.get(), ap);
    }
    uci.reset();
    gjson_add_object(output, "aps", aps.release());
    return 0;
}

int private_ap_info(json_object *output) {
    tq::Uci uci;
    auto radio = [&](const char *name) {
        return uci.get((std::string("wireless.mt7628.") + name).c_str(), kOptionSize);
    };
    auto iface = [&](const char *name, size_t size) {
        return uci.get_idx(kIfaceType, 0, name, size);
    };
    const std::string hwmode = radio("hwmode"), htmode = radio("htmode");
    json_object *ap = json_object_new_object();
    gjson_add_int(ap, "id", 0);
    gjson_add_string(ap, "device", "mt7628");
    endpoints::add(ap, "ssid", iface("ssid", kSsidSize));
    endpoints::add(ap, "mode", iface("mode", kShortSize));
    endpoints::add(ap, "network", iface("network", kNameSize));
    endpoints::add(ap, "encryption", iface("encryption", kEncSize));
    endpoints::add(ap, "key", iface("key", kKeySize));
    endpoints::add(ap, "channel", radio("channel"));
    // As configured (no channel rule), in the upper case the pages compare with.
    std::string band = radio("band");
    if (!band.empty()) band = wireless::band_rule(band, "");
    endpoints::add(ap, "band", band);
    gjson_add_boolean(ap, "up", iface("disabled", kShortSize) != "1");
    endpoints::add(ap, "txpower", radio("txpower"));
    gjson_add_int(ap, "txpower_max", 20);
    json_object *channels = json_object_new_array();
    for (int c = 1; c <= 11; ++c) json_object_array_add(channels, json_object_new_int(c));
    gjson_add_object(ap, "channels", channels);
    const std::string label = wireless::ap_label(false, htmode, hwmode, "");
    if (!label.empty()) endpoints::add(ap, "htmode", label);
    json_object *labels = json_object_new_array();
    for (const char *l : {"300M", "150M", "54M", "11M"}) gjson_array_add_string(labels, l);
    gjson_add_object(ap, "htmodelist", labels);
    uci.reset();
    json_object *aps = json_object_new_array();
    gjson_array_add(aps, ap);
    gjson_add_object(output, "aps", aps);
    return 0;
}

}  // namespace

extern "C" int verify_txpower(const char *radio, char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = '\0';
    if (!radio || !*radio) return 0;
    return endpoints::c_edge("verify_txpower", 0, [&] {
        const std::string word = wireless::word_of_line(
            endpoints::run_capture({"iwinfo", radio, "info"}), "Tx-Power", 2);
        std::snprintf(out, out_size, "%s", word.c_str());
        return 0;
    });
}

extern "C" int add_radio_list_info(struct uci_context *ctx, json_object *record, int n) {
    return endpoints::c_edge("add_radio_list_info", endpoints::kFailedInside, [&] {
        radio_block(ctx, record, n, wireless::RadioFacts());
        return 0;
    });
}

int handlers::api_ap_list(json_object *input, json_object *output) {
    (void)input;
    tq::JsonPtr aps(json_object_new_array());
    tq::Uci uci;
    const int count = uci.section_count(kIfaceType);
    for (int i = 0; i < count; ++i) {
        auto opt = [&](const char *name, size_t size) {
            return uci.get_idx(kIfaceType, i, name, size);
        };
        if (opt("mode", kShortSize) != "ap") continue;
        const std::string ssid = opt("ssid", kSsidSize), disabled = opt("disabled", kShortSize);
        std::string ifname = opt("ifname", kNameSize);
        if (ifname.empty()) ifname = ifname_of_ssid(ssid);
        std::string mac;
        if (auto text =
                endpoints::read_device_file("/sys/class/net/wlan" + std::to_string(i) + "/address"))
            mac = text->substr(0, text->find('\n'));
        // The interface's index stands for the radio's here.
        std::string channel = uci.get_idx(kRadioType, i, "channel", kOptionSize);
        const std::string live = live_channel(ifname);
        if (!live.empty() && live != channel) channel = live;
        const std::string band =
            wireless::band_rule(uci.get_idx(kRadioType, i, "band", kOptionSize), channel);

        json_object *ap = json_object_new_object();
        endpoints::add(ap, "ssid", ssid);
        gjson_add_string(ap, "mode", "ap");
        endpoints::add(ap, "encryption", opt("encryption", kEncSize));
        gjson_add_int(ap, "wds", static_cast<int>(std::atol(opt("wds", kShortSize).c_str())));
        endpoints::add(ap, "device", opt("device", kNameSize));
        endpoints::add(ap, "static_mac", mac);
        endpoints::add(ap, "key", opt("key", kKeySize));
        endpoints::add(ap, "channel", channel);
        endpoints::add(ap, "band", band);
        gjson_add_boolean(ap, "disabled", disabled == "1");
        gjson_add_boolean(ap, "up", wifi_check_ap_is_ok(ifname.c_str()));
        gjson_array_add(aps.get(), ap);
    }
    uci.reset();
    gjson_add_object(output, "aps", aps.release());
    return 0;
}

extern "C" int ap_info_for_open(json_object *output) {
    return endpoints::c_edge("ap_info_for_open", endpoints::kFailedInside,
                             [&] { return open_ap_info(output); });
}

extern "C" int ap_info_for_mt76x8_private(json_object *output) {
    return endpoints::c_edge("ap_info_for_mt76x8_private", endpoints::kFailedInside,
                             [&] { return private_ap_info(output); });
}

int handlers::api_ap_info(json_object *input, json_object *output) {
    (void)input;
    if (endpoints::router_is_nocase({"larch"})) return private_ap_info(output);
    return open_ap_info(output);
}
