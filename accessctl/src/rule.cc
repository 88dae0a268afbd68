// The fields of one rule as both installers read them, and the exported helpers of the entry
// layout.
#include "rule.hpp"

#include <arpa/inet.h>
#include <linux/netfilter/x_tables.h>
#include <linux/netfilter_ipv4/ip_tables.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace accessctl {

Chain chain_of(const access_rule &rule) {
    const bool in = rule.in_iface[0] != '\0';
    const bool out = rule.out_iface[0] != '\0';
    if (in && out) return Chain::forward;
    if (in) return Chain::input;
    if (out) return Chain::output;
    return Chain::none;
}

const ChainNames &chain_names(Chain chain) {
    static constexpr ChainNames kNone = {nullptr, nullptr, nullptr};
    static constexpr ChainNames kInput = {"INPUT", "input", "tq_firewall_input"};
    static constexpr ChainNames kOutput = {"OUTPUT", "output", "tq_firewall_output"};
    static constexpr ChainNames kForward = {"FORWARD", "forward", "tq_firewall_forward"};
    switch (chain) {
        case Chain::input:
            return kInput;
        case Chain::output:
            return kOutput;
        case Chain::forward:
            return kForward;
        case Chain::none:
            break;
    }
    return kNone;
}

void terminate_fields(access_rule &r) {
    for (char *field : {r.in_iface, r.out_iface, r.src_ip, r.src_mask, r.dest_ip, r.dest_mask})
        field[15] = '\0';
    r.src_port[5] = r.dest_port[5] = '\0';
    r.mac[17] = '\0';
    r.proto[9] = r.target[9] = '\0';
}

std::array<std::uint8_t, 6> mac_bytes(const char *mac) {
    char lower[18] = {};
    std::memcpy(lower, mac, strnlen(mac, sizeof lower - 1));
    accessctl_tolower(lower, lower);
    unsigned int b[6] = {};
    std::sscanf(lower, "%02x:%02x:%02x:%02x:%02x:%02x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    std::array<std::uint8_t, 6> out{};
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(b[i] & 0xFF);
    return out;
}

PortRange port_range(const char *port) {
    if (port[0] == '\0') return {0, 0xFFFF};
    const auto p = static_cast<std::uint16_t>(std::atoi(port));
    return {p, p};
}

std::uint32_t address_value(const char *text) {
    return inet_addr(text);
}

std::uint32_t mask_value(const char *mask) {
    return inet_addr(mask[0] ? mask : "255.255.255.255");
}

bool has_port(const access_rule &rule) {
    return rule.src_port[0] != '\0' || rule.dest_port[0] != '\0';
}

}  // namespace accessctl

extern "C" ACCESSCTL_API int ipt_match_proto(struct ipt_entry *entry, struct xt_entry_match *match,
                                             const struct access_rule *rule) {
    const char *proto = rule->proto;
    if (proto[0] == '\0' || std::strcmp(proto, "tcp") == 0) {
        std::strcpy(match->u.user.name, "tcp");
        entry->ip.proto = IPPROTO_TCP;
    } else if (std::strcmp(proto, "udp") == 0) {
        std::strcpy(match->u.user.name, "udp");
        entry->ip.proto = IPPROTO_UDP;
    } else {
        std::memcpy(match->u.user.name, proto, strnlen(proto, sizeof rule->proto - 1));
    }
    return 0;
}

extern "C" ACCESSCTL_API void accessctl_tolower(const char *src, char *dst) {
    std::size_t i = 0;
    for (; i < 1023 && src[i] != '\0'; ++i) {
        char c = src[i];
        dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    dst[i] = '\0';
}
