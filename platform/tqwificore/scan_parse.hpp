// Readers of the two scan outputs and of the supplicant's answers: pure functions of the
// text, in scan order.
#ifndef TQWIFICORE_SCAN_PARSE_HPP
#define TQWIFICORE_SCAN_PARSE_HPP

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tqtext.hpp"
#include "tqutf8.hpp"

namespace wificore {

struct ScanNet {
    std::string mac, ssid, channel;
    int signal = 0;
    std::string encrypt, type;
};

using tq::trim;

inline bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Channel of a frequency in MHz ("" when none applies).
inline std::string channel_of_freq(int mhz) {
    if (mhz == 2484) return "14";
    if (mhz >= 2412 && mhz < 2484) return std::to_string((mhz - 2407) / 5);
    if (mhz >= 5000 && mhz < 5900) return std::to_string((mhz - 5000) / 5);
    return {};
}

// UCI word of the security seen: RSN and/or WPA with PSK, SAE or 802.1X, else WEP when
// the privacy bit is set, else none.
inline std::string encryption_word(bool rsn, bool wpa, bool psk, bool sae, bool eap, bool privacy) {
    if (rsn || wpa) {
        if (sae && !psk) return rsn && wpa ? "sae-mixed" : "sae";
        if (eap && !psk) return rsn && wpa ? "wpa-mixed" : (rsn ? "wpa2" : "wpa");
        return rsn && wpa ? "psk-mixed" : (rsn ? "psk2" : "psk");
    }
    return privacy ? "wep" : "none";
}

inline std::string cipher_word(bool tkip, bool ccmp) {
    if (tkip && ccmp) return "tkip+ccmp";
    if (ccmp) return "ccmp";
    if (tkip) return "tkip";
    return {};
}

// `iw dev <if> scan`: one "BSS <mac>(on <if>)" block per network.
// iw writes every SSID byte it does not print plainly (blanks at either end, a backslash,
// anything beyond printable ASCII) as \xNN: the SSID as the network sends it.
inline std::string unescape_ssid(std::string_view s) {
    return tq::unescape_hex(s);
}

inline std::vector<ScanNet> parse_iw_scan(std::string_view text) {
    std::vector<ScanNet> out;
    struct Sec {
        bool rsn = false, wpa = false, psk = false, sae = false, eap = false, privacy = false;
        bool tkip = false, ccmp = false;
    } sec;
    bool in_bss = false;
    enum { kNone, kRsn, kWpa } block = kNone;
    auto finish = [&] {
        if (!in_bss) return;
        ScanNet &n = out.back();
        n.encrypt = encryption_word(sec.rsn, sec.wpa, sec.psk, sec.sae, sec.eap, sec.privacy);
        n.type = cipher_word(sec.tkip, sec.ccmp);
        sec = Sec{};
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        if (starts_with(raw, "BSS ")) {
            finish();
            ScanNet n;
            std::string_view rest = raw.substr(4);
            n.mac = tq::to_lower(rest.substr(0, std::min<size_t>(17, rest.size())));
            out.push_back(std::move(n));
            in_bss = true;
            block = kNone;
            continue;
        }
        if (!in_bss) continue;
        ScanNet &n = out.back();
        // Lines of one tab are the block's own; deeper ones belong to the last element.
        const bool top = raw.size() > 1 && raw[0] == '\t' && raw[1] != '\t';
        std::string_view line = trim(raw);
        if (top) {
            block = kNone;
            if (starts_with(line, "SSID:")) {
                n.ssid = unescape_ssid(trim(line.substr(5)));
            } else if (starts_with(line, "freq:")) {
                if (n.channel.empty())
                    n.channel =
                        channel_of_freq(std::atoi(std::string(trim(line.substr(5))).c_str()));
            } else if (starts_with(line, "signal:")) {
                n.signal = std::atoi(std::string(trim(line.substr(7))).c_str());
            } else if (starts_with(line, "capability:")) {
                sec.privacy = line.find("Privacy") != std::string_view::npos;
            } else if (starts_with(line, "DS Parameter set: channel")) {
                n.channel = std::string(trim(line.substr(25)));
            } else if (starts_with(line, "RSN:")) {
                block = kRsn;
                sec.rsn = true;
                line = trim(line.substr(4));
            } else if (starts_with(line, "WPA:")) {
                block = kWpa;
                sec.wpa = true;
                line = trim(line.substr(4));
            }
        }
        if (block == kNone) continue;
        if (starts_with(line, "* ")) line = trim(line.substr(2));
        if (starts_with(line, "Pairwise ciphers:")) {
            std::string_view v = line.substr(17);
            sec.tkip |= v.find("TKIP") != std::string_view::npos;
            sec.ccmp |= v.find("CCMP") != std::string_view::npos;
        } else if (starts_with(line, "Authentication suites:")) {
            std::string_view v = line.substr(22);
            sec.psk |= v.find("PSK") != std::string_view::npos;
            sec.sae |= v.find("SAE") != std::string_view::npos;
            sec.eap |= v.find("IEEE 802.1X") != std::string_view::npos;
        }
    }
    finish();
    return out;
}

// `iwinfo <if> scan`: one "Cell NN - Address: <MAC>" block per network; "No scan results"
// and "Scanning not possible" hold none.
inline std::vector<ScanNet> parse_iwinfo_scan(std::string_view text) {
    std::vector<ScanNet> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (starts_with(line, "Cell ")) {
            size_t a = line.find("Address:");
            if (a == std::string_view::npos) continue;
            ScanNet n;
            n.mac = tq::to_lower(trim(line.substr(a + 8)));
            out.push_back(std::move(n));
            continue;
        }
        if (out.empty()) continue;
        ScanNet &n = out.back();
        if (starts_with(line, "ESSID:")) {
            std::string_view v = trim(line.substr(6));
            // A hidden network prints unknown without quotes.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                n.ssid = std::string(v.substr(1, v.size() - 2));
        } else if (starts_with(line, "Mode:")) {
            size_t c = line.find("Channel:");
            if (c != std::string_view::npos) {
                std::string_view v = trim(line.substr(c + 8));
                n.channel = std::string(v.substr(0, v.find(' ')));
            }
        } else if (starts_with(line, "Signal:")) {
            n.signal = std::atoi(std::string(trim(line.substr(7))).c_str());
        } else if (starts_with(line, "Encryption:")) {
            std::string_view v = trim(line.substr(11));
            std::string_view suites = v.substr(0, v.find('('));
            const bool mixed = starts_with(v, "mixed");
            const bool rsn = mixed || suites.find("WPA2") != std::string_view::npos ||
                             suites.find("WPA3") != std::string_view::npos;
            const bool wpa = mixed || (!rsn && suites.find("WPA") != std::string_view::npos);
            const bool psk = suites.find("PSK") != std::string_view::npos;
            const bool sae = suites.find("SAE") != std::string_view::npos;
            const bool eap = suites.find("802.1X") != std::string_view::npos;
            const bool privacy = starts_with(v, "WEP");
            n.encrypt = encryption_word(rsn, wpa, psk, sae, eap, privacy);
            size_t c = v.find('(');
            std::string_view ciphers = c == std::string_view::npos ? "" : v.substr(c);
            n.type = cipher_word(ciphers.find("TKIP") != std::string_view::npos,
                                 ciphers.find("CCMP") != std::string_view::npos);
        }
    }
    return out;
}

// The value of "name=" on a line of its own in a supplicant reply, up to the end of that
// line ("" when the line is missing).
inline std::string status_value(std::string_view reply, std::string_view name) {
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t end = reply.find('\n', pos);
        if (end == std::string_view::npos) end = reply.size();
        std::string_view line = reply.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > name.size() && starts_with(line, name) && line[name.size()] == '=')
            return std::string(line.substr(name.size() + 1));
        pos = end + 1;
    }
    return {};
}

// An SSID as the supplicant writes it in its replies: a double quote and a backslash
// behind a backslash, \e \n \r \t for those bytes, \xNN for any other byte outside
// printable ASCII.
inline std::string supplicant_ssid_text(std::string_view ssid) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : ssid) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 033:
                out += "\\e";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c >= 32 && c < 127) {
                    out += static_cast<char>(c);
                } else {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
        }
    }
    return out;
}

// True when a STATUS reply tells of a completed association with this SSID and, when
// bssid is not empty, with this BSSID (in any case).
inline bool status_is_association(std::string_view reply, std::string_view ssid,
                                  std::string_view bssid) {
    if (status_value(reply, "wpa_state") != "COMPLETED") return false;
    const std::string seen = status_value(reply, "ssid");
    if (seen != ssid && seen != supplicant_ssid_text(ssid)) return false;
    return bssid.empty() || tq::to_lower(status_value(reply, "bssid")) == tq::to_lower(bssid);
}

}  // namespace wificore

#endif
