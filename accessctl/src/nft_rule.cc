// An expanded rule written in nftables' rule syntax. Every value is converted as libiptc
// converts it (addresses by inet_addr, ports by atoi, the MAC by its scan) and written back as
// numbers, so only interface and target names reach the text as given: those are checked so
// that no value can end its quotes or add a statement.
#include "nft_rule.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace accessctl {

namespace {

// nftables' quoted strings have no escape for a quote; a trailing '*' would make the name a
// prefix, and "\*" is its literal form there. Elsewhere a '*' is plain, and nftables would
// keep a backslash before it.
bool append_name(std::string &out, const char *name) {
    out += '"';
    for (const char *p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
        if (c == '*' && p[1] == '\0') out += '\\';
        out += static_cast<char>(c);
    }
    out += '"';
    return true;
}

std::string dotted(std::uint32_t network_order) {
    in_addr a{};
    a.s_addr = network_order;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// libiptc's entry matches when the masked address equals the address as given, so a mask
// other than the host mask is written as that comparison.
void append_address(std::string &out, const char *field, const char *ip, const char *mask) {
    const std::uint32_t m = mask_value(mask);
    out += "ip ";
    out += field;
    if (m != 0xFFFFFFFFu) {
        out += " & ";
        out += dotted(m);
        out += " ==";
    }
    out += ' ';
    out += dotted(address_value(ip));
    out += ' ';
}

void append_mac(std::string &out, const char *mac) {
    const auto b = mac_bytes(mac);
    char text[32];
    std::snprintf(text, sizeof text, "ether saddr %02x:%02x:%02x:%02x:%02x:%02x ", b[0], b[1], b[2],
                  b[3], b[4], b[5]);
    out += text;
}

// A chain name nftables takes unquoted that cannot carry another statement.
bool is_chain_name(std::string_view name) {
    if (name.empty()) return false;
    const char first = name.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_'))
        return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// libiptc's standard targets are verdicts; any other name is a jump to the chain of that name.
bool append_verdict(std::string &out, const char *target) {
    static constexpr std::pair<std::string_view, std::string_view> kVerdicts[] = {
        {"ACCEPT", "accept"}, {"DROP", "drop"}, {"RETURN", "return"}, {"QUEUE", "queue"}};
    const std::string_view name(target);
    if (name.empty()) return true;  // no verdict: the rule only matches, as an empty target does
    for (const auto &[standard, verdict] : kVerdicts) {
        if (name == standard) {
            out += verdict;
            return true;
        }
    }
    if (!is_chain_name(name)) return false;
    out += "jump ";
    out += name;
    return true;
}

NftRule refused(Chain chain, std::string why) {
    NftRule r;
    r.chain = chain;
    r.refusal = std::move(why);
    return r;
}

}  // namespace

NftRule nft_rule(const access_rule &rule) {
    const Chain chain = chain_of(rule);
    if (chain == Chain::none) return {};
    std::string text;
    const std::pair<const char *, const char *> ifaces[] = {{"iifname ", rule.in_iface},
                                                            {"oifname ", rule.out_iface}};
    for (const auto &[keyword, name] : ifaces) {
        if (!name[0]) continue;
        text += keyword;
        if (!append_name(text, name))
            return refused(
                chain, "interface name " + std::string(name) + " cannot be written for nftables");
        text += ' ';
    }
    if (rule.src_ip[0]) append_address(text, "saddr", rule.src_ip, rule.src_mask);
    if (rule.dest_ip[0]) append_address(text, "daddr", rule.dest_ip, rule.dest_mask);
    if (rule.mac[0]) {
        // The kernel refuses libiptc's mac match there too: no frame has arrived.
        if (chain == Chain::output) return refused(chain, "a MAC match cannot apply to output");
        append_mac(text, rule.mac);
    }
    if (has_port(rule)) {
        const std::string_view proto(rule.proto);
        if (!proto.empty() && proto != "tcp" && proto != "udp")
            return refused(chain, "no port match for protocol " + std::string(proto));
        const std::string name = proto.empty() ? "tcp" : std::string(proto);
        // An empty port is the whole range: no match of its own.
        if (rule.src_port[0])
            text += name + " sport " + std::to_string(port_range(rule.src_port).low) + " ";
        if (rule.dest_port[0])
            text += name + " dport " + std::to_string(port_range(rule.dest_port).low) + " ";
    }
    if (!append_verdict(text, rule.target))
        return refused(chain, "target " + std::string(rule.target) + " is no chain name");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    NftRule r;
    r.chain = chain;
    r.text = std::move(text);
    return r;
}

}  // namespace accessctl
