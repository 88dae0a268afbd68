// The pure rules of the radio pages: band, speed labels (both ways), mode words, power
// ceilings, and the readers of the iw / iwinfo lines they use.
#ifndef API_ENDPOINTS_WIRELESS_RADIO_RULES_HPP
#define API_ENDPOINTS_WIRELESS_RADIO_RULES_HPP

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/endpoints/common/model.hpp"
#include "tqtext.hpp"

namespace wireless {

// The band a radio works in. A "band" option counts in any case ("2g", as newer files
// write it, is "2G"); without one, channel 15 and above is "5G", below (or empty) "2G",
// and "auto" leaves it unknown ("").
inline std::string band_rule(std::string_view band, std::string_view channel) {
    if (!band.empty()) {
        std::string up(band);
        for (char &c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return up;
    }
    if (channel == "auto") return "";
    return std::atoi(std::string(channel).c_str()) >= 15 ? "5G" : "2G";
}

// The models whose radios offer the N150 label set.
inline bool is_n150_model(const char *model) {
    return endpoints::model_is(model, {"alder", "hazel", "dogwood"});
}

// Speed label of "/radio/list" (no per-model rows).
inline std::string radio_list_label(std::string_view htmode, std::string_view hwmode) {
    if (htmode == "HT20") return "150M";
    if (htmode == "HT40") return "300M";
    if (htmode == "VHT80") return "433M";
    if (hwmode == "11g") return "54M";
    if (hwmode == "11b") return "11M";
    return "";
}

// Speed label of "/ap/info"; "" when no row applies.
inline std::string ap_label(bool n150, std::string_view htmode, std::string_view hwmode,
                            std::string_view noscan) {
    if (n150) {
        if (htmode == "HT40") return noscan == "1" ? "150M" : "72M";
        if (hwmode == "11g" && (htmode == "NOHT" || htmode.empty())) return "54M";
        if (hwmode == "11b") return "11M";
        if (hwmode == "11g" && htmode == "HT20") return "72M";
        return "";
    }
    if (htmode == "VHT80") return "433M";
    if (htmode == "HT40") return "300M";
    if (htmode == "HT20") return "150M";
    if (hwmode == "11g") return "54M";
    if (hwmode == "11b") return "11M";
    return "";
}

// What a label writes to the radio: htmode (nullopt: unchanged; "" with delete_htmode:
// the option is removed), hwmode, noscan (nullopt: unchanged). No value: nothing changes.
struct SpeedOptions {
    std::optional<std::string> htmode;
    bool delete_htmode = false;
    std::string hwmode;
    std::optional<std::string> noscan;
};

// Version 2 of "/ap/update" ("11g", "NOHT").
inline std::optional<SpeedOptions> speed_options_v2(bool n150, std::string_view label) {
    if (label == "54M") return SpeedOptions{"NOHT", false, "11g", "0"};
    if (label == "11M") return SpeedOptions{"NOHT", false, "11b", "0"};
    if (n150) {
        if (label == "150M") return SpeedOptions{"HT40", false, "11g", "1"};
        if (label == "72M") return SpeedOptions{"HT20", false, "11g", "0"};
        return std::nullopt;
    }
    if (label == "433M") return SpeedOptions{"VHT80", false, "11a", std::nullopt};
    if (label == "300M") return SpeedOptions{"HT40", false, "11g", "1"};
    if (label == "150M") return SpeedOptions{"HT20", false, "11g", "0"};
    return std::nullopt;
}

// Version 1 ("11ng"; "54M" and "11M" remove htmode).
inline std::optional<SpeedOptions> speed_options_v1(bool n150, std::string_view label) {
    if (label == "54M") return SpeedOptions{std::nullopt, true, "11g", "0"};
    if (label == "11M") return SpeedOptions{std::nullopt, true, "11b", "0"};
    if (n150) {
        if (label == "150M") return SpeedOptions{"HT40", false, "11ng", "1"};
        if (label == "72M") return SpeedOptions{"HT20", false, "11ng", "0"};
        return std::nullopt;
    }
    if (label == "433M") return SpeedOptions{"VHT80", false, "11a", std::nullopt};
    if (label == "300M") return SpeedOptions{"HT40", false, "11ng", "1"};
    if (label == "150M") return SpeedOptions{"HT20", false, "11ng", "0"};
    return std::nullopt;
}

// The "wifimode" member of "/radio/list" for a radio that is not of type "mt7610e".
inline std::string open_mode_word(std::string_view hwmode, std::string_view htmode) {
    if (htmode == "HT40+" || htmode == "HT40-") return "11ng2";
    return hwmode.empty() ? "11g" : std::string(hwmode);
}

// The same for "mt7610e" radios: their numeric "wifimode" code.
inline std::string mt7610e_mode_word(std::string_view code) {
    if (code.empty() || code == "14") return "11ac";
    if (code == "1") return "11b";
    if (code == "4") return "11g";
    if (code == "7") return "11ng";
    if (code == "9") return "11n";
    return std::string(code);
}

inline int radio_list_txpower_max(const char *model) {
    return endpoints::model_is(model, {"alder", "hazel", "rowan"}) ? 18 : 20;
}

inline int ap_info_txpower_max(const char *model) {
    return endpoints::model_is(model, {"alder", "hazel", "rowan", "dogwood"}) ? 18 : 20;
}

// dBm to milliwatts as the private driver takes it: 10^(d/10), by whole decades and
// 10^0.1 steps, truncated.
inline int dbm_to_mw(int dbm) {
    double v = 1.0;
    for (int i = 0; i < dbm / 10; ++i) v *= 10.0;
    for (int i = 0; i < dbm % 10; ++i) v *= 1.25892541179;
    return static_cast<int>(v);
}

// The n-th blank-separated word (1-based) of the first line holding `marker`; "" when
// there is no such line or word.
inline std::string word_of_line(std::string_view text, std::string_view marker, int n) {
    size_t at = text.find(marker);
    if (at == std::string_view::npos) return "";
    size_t b = text.rfind('\n', at);
    b = b == std::string_view::npos ? 0 : b + 1;
    size_t e = text.find('\n', at);
    std::string_view line = text.substr(b, e == std::string_view::npos ? e : e - b);
    return n < 1 ? std::string() : std::string(tq::field(line, static_cast<size_t>(n)));
}

enum class Skip165 { exact, prefix };

// The enabled channel numbers of `iw list` for one band, in the order printed: frequency
// lines of that band (" 2..* MHz" / " 5..* MHz") that are not disabled (5 GHz: nor radar),
// the number between the first brackets; empty numbers are left out, and so is 165 (as a
// whole number, or any number beginning with it).
inline std::vector<long> iw_list_channels(std::string_view text, bool band_2g, Skip165 skip) {
    const std::string lead = band_2g ? " 2" : " 5";
    // grep's " 2..* MHz": the lead, at least one character, then " MHz" further on (the
    // first lead leaves the most room).
    auto matches = [&](const std::string &line) {
        size_t p = line.find(lead);
        return p != std::string::npos && line.find(" MHz", p + 3) != std::string::npos;
    };
    std::vector<long> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        if (!matches(line)) continue;
        if (line.find("disabled") != std::string::npos) continue;
        if (!band_2g && line.find("radar") != std::string::npos) continue;
        size_t open = line.find_first_of("[]");
        if (open == std::string::npos) continue;
        size_t close = line.find_first_of("[]", open + 1);
        std::string number =
            line.substr(open + 1, close == std::string::npos ? close : close - open - 1);
        if (number.empty()) continue;
        if (!band_2g && (skip == Skip165::exact ? number == "165" : number.rfind("165", 0) == 0))
            continue;
        out.push_back(std::atol(number.c_str()));
    }
    return out;
}

// "htmodelist" from `iwinfo radioN htmodelist`: nothing printed gives no labels.
inline std::vector<std::string> htmode_labels(std::string_view out, bool n150) {
    if (out.empty()) return {};
    if (out.find("VHT") != std::string_view::npos) return {"433M"};
    if (n150) return {"150M", "72M", "54M", "11M"};
    return {"300M", "150M", "54M", "11M"};
}

}  // namespace wireless

#endif
