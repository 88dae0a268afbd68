// "/radio/list" and "/radio/txpower/set".
#include <json-c/json.h>

#include <cstdio>
#include <string>

#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/wireless/radio_facts.hpp"
#include "api/endpoints/wireless/radio_rules.hpp"
#include "api/endpoints/wireless/wireless.h"
#include "tqowner.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

constexpr const char *kRadioType = "wireless.@wifi-device";
constexpr size_t kOptionSize = 12;

json_object *radio_record(const tq::Uci &uci, int i, const wireless::RadioFacts &facts) {
    auto opt = [&](const char *name) { return uci.get_idx(kRadioType, i, name, kOptionSize); };
    const std::string name = uci.section_name(kRadioType, i);
    const std::string type = opt("type"), hwmode = opt("hwmode"), htmode = opt("htmode");
    std::string channel = opt("channel"), txpower = opt("txpower");
    if (txpower.empty()) {
        char power[kOptionSize] = "";
        verify_txpower(name.c_str(), power, sizeof power);
        txpower = power;
    }
    const std::string band = wireless::band_rule(opt("band"), channel);
    std::string mode;
    if (type == "mt7610e") {
        if (channel == "0" && opt("autoch") == "2") channel = "auto";
        mode = wireless::mt7610e_mode_word(opt("wifimode"));
    } else {
        mode = wireless::open_mode_word(hwmode, htmode);
    }

    tq::JsonPtr rec(json_object_new_object());
    if (!rec) return nullptr;
    json_object *r = rec.get();
    endpoints::add(r, "name", name);
    endpoints::add(r, "type", type);
    endpoints::add(r, "channel", channel);
    endpoints::add(r, "hwmode", hwmode);
    endpoints::add(r, "htmode", wireless::radio_list_label(htmode, hwmode));
    endpoints::add(r, "wifimode", mode);
    endpoints::add(r, "country", opt("country"));
    endpoints::add(r, "txpower", txpower);
    endpoints::add(r, "band", band);
    gjson_add_int(r, "txpower_max", wireless::radio_list_txpower_max(get_model_name()));
    json_object *channels = json_object_new_array();
    for (long c : wireless::iw_list_channels(facts.iw_list(), band.rfind("2G", 0) == 0,
                                             wireless::Skip165::exact))
        json_object_array_add(channels, json_object_new_int(static_cast<int>(c)));
    gjson_add_object(r, "channels", channels);
    json_object *labels = json_object_new_array();
    for (const auto &l : wireless::htmode_labels(facts.htmodelist(i), false))
        gjson_array_add_string(labels, l.c_str());
    gjson_add_object(r, "htmodelist", labels);
    return rec.release();
}

}  // namespace

extern "C" int wireless_dbm2mw(int dbm) {
    return wireless::dbm_to_mw(dbm);
}

int handlers::api_radio_list(json_object *input, json_object *output) {
    (void)input;
    tq::JsonPtr devs(json_object_new_array());
    tq::Uci uci;
    // One `iw list` serves every radio: it lists them all.
    const wireless::RadioFacts facts;
    const int count = uci.section_count(kRadioType);
    for (int i = 0; i < count; ++i)
        if (json_object *rec = radio_record(uci, i, facts)) gjson_array_add(devs.get(), rec);
    uci.reset();
    gjson_add_object(output, "devs", devs.release());
    return 0;
}

int handlers::api_radio_txpower_set(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "txpower")) return r;
    const std::string txpower = endpoints::text(input, "txpower");
    if (!check_str_is_number(txpower.c_str()))
        return endpoints::fail(output, "txpower not an number", -4);
    const int p = std::atoi(txpower.c_str());
    if (p < 0 || p > 20) return endpoints::fail(output, "txpower value invalid", -4);
    const std::string dev = endpoints::text(input, "device");
    char cmd[96];
    // Only a fixed radio word and a checked number reach these command lines.
    if (dev == "radio0")
        std::snprintf(cmd, sizeof cmd, "iw phy0 set txpower limit %d 2>&1", p * 100);
    else if (dev == "radio1")
        std::snprintf(cmd, sizeof cmd, "iw phy1 set txpower limit %d 2>&1", p * 100);
    else if (dev == "mt7628")
        std::snprintf(cmd, sizeof cmd, "iwpriv ra0 set TxPower=%d 2>&1", wireless_dbm2mw(p));
    else
        return endpoints::fail(output, "radio value error", -4);
    char answer[128] = "";
    getUciReturn(cmd, answer, sizeof answer);
    if (answer[0]) return endpoints::fail(output, "iw failed", -99);
    tq::Uci uci;
    const std::string key = "wireless." + dev + ".txpower";
    if (uci.set(key.c_str(), txpower.c_str()) != 0 || uci.commit("wireless") != 0)
        return endpoints::fail(output, "uci failed", -99);
    return 0;
}
