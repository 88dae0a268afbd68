// Pure readers of WAN tool output: cable probes, the pppd log, the zone network list.
#ifndef API_ENDPOINTS_NETWORK_WAN_PARSE_HPP
#define API_ENDPOINTS_NETWORK_WAN_PARSE_HPP

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

// Calls f(line) for each line of text (without its line end).
template <class F>
void for_each_line(std::string_view text, F &&f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        if (f(text.substr(pos, eol - pos))) return;
        pos = eol + 1;
    }
}

// Whether some line holds `first` and, after it, `then` (grep's "first.*then"; an empty
// `then` is grep's plain "first").
inline bool has_line_with(std::string_view text, std::string_view first, std::string_view then) {
    bool found = false;
    for_each_line(text, [&](std::string_view line) {
        std::size_t at = line.find(first);
        if (at != std::string_view::npos &&
            line.find(then, at + first.size()) != std::string_view::npos)
            found = true;
        return found;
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
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find(' ', pos);
        if (end == std::string::npos) end = list.size();
        if (std::string_view(list).substr(pos, end - pos) == network) listed = true;
        pos = end + 1;
    }
    if (!listed) {
        list.push_back(' ');
        list.append(network);
    }
    return list;
}

// The words of a blank-separated list, empty pieces skipped.
inline std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(" \t\n", pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) out.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// The first word of a tool's output, as getShellCommandReturn gives it (cut to fit a
// buffer of `size` bytes).
inline std::string first_word(std::string_view text, std::size_t size) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || size == 0) return {};
    std::size_t end = text.find_first_of(" \t\r\n", start);
    std::string_view w = text.substr(start, end == std::string_view::npos ? end : end - start);
    return std::string(w.substr(0, size - 1));
}

}  // namespace wan

#endif
