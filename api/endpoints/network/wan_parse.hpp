// Pure readers of WAN tool output: cable probes, the pppd log, the zone network list.
#ifndef API_ENDPOINTS_NETWORK_WAN_PARSE_HPP
#define API_ENDPOINTS_NETWORK_WAN_PARSE_HPP

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tqtext.hpp"

namespace wan {

// Dotted netmask of a prefix length 1..32 ("255.255.255.0" for 24); "" for other lengths.
inline std::string prefix_netmask(long long prefix) {
    if (prefix < 1 || prefix > 32) return {};
    unsigned long m = prefix == 32 ? 0xffffffffUL : (0xffffffffUL << (32 - prefix)) & 0xffffffffUL;
    char text[16];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (m >> 24) & 0xff, (m >> 16) & 0xff,
                  (m >> 8) & 0xff, m & 0xff);
    return text;
}

// Whether some line holds `first` and, after it, `then` (grep's "first.*then"; an empty
// `then` is grep's plain "first").
inline bool has_line_with(std::string_view text, std::string_view first, std::string_view then) {
    bool found = false;
    tq::for_each_line(text, text.size(), [&](std::string_view line) {
        std::size_t at = line.find(first);
        found = at != std::string_view::npos &&
                line.find(then, at + first.size()) != std::string_view::npos;
        return !found;
    });
    return found;
}

// A port of the switch reports a link ("swconfig dev switch0 port N show | grep link:up").
inline bool swconfig_link_up(std::string_view port_show) {
    return has_line_with(port_show, "link:up", "");
}

// ethtool reports a link ("ethtool eth0|grep Link.*yes").
inline bool ethtool_link_up(std::string_view ethtool) {
    return has_line_with(ethtool, "Link", "yes");
}

// The pppd log decides the PPPoE setup: -9 when it shows a failure and no success, else 0.
inline int pppoe_log_result(std::string_view log) {
    if (log.find("authentication succeeded") != std::string_view::npos) return 0;
    if (log.find("authentication failed") != std::string_view::npos ||
        log.find("Connection terminated") != std::string_view::npos)
        return -9;
    return 0;
}

// The zone's network list with `network` appended (after one blank) when no word of it
// equals the name; single quotes are dropped. The words are kept as they were otherwise.
inline std::string zone_network_list(std::string_view current, std::string_view network) {
    std::string list;
    for (char c : current)
        if (c != '\'') list.push_back(c);
    bool listed = false;
    for (std::string_view word : tq::fields(list, " ")) listed = listed || word == network;
    if (!listed) {
        list.push_back(' ');
        list.append(network);
    }
    return list;
}

// The first word of a tool's output, as getShellCommandReturn gives it (cut to fit a
// buffer of `size` bytes).
inline std::string first_word(std::string_view text, std::size_t size) {
    if (size == 0) return {};
    return std::string(tq::cut(tq::field(text, 1), size - 1));
}

}  // namespace wan

#endif
