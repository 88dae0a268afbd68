// Expanded rules as nftables statements: each matches what the libiptc entry of the same rule
// matches, and no value gets out of its place in the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nft_rule.hpp"

namespace {

using accessctl::Chain;
using accessctl::nft_rule;

struct Fields {
    const char *in_iface = "";
    const char *out_iface = "";
    const char *src_ip = "";
    const char *src_mask = "";
    const char *dest_ip = "";
    const char *dest_mask = "";
    const char *src_port = "";
    const char *dest_port = "";
    const char *mac = "";
    const char *proto = "";
    const char *target = "DROP";
};

template <std::size_t N>
void put(char (&field)[N], const char *value) {
    std::strncpy(field, value, N - 1);
}

access_rule make(const Fields &f) {
    access_rule r{};
    put(r.in_iface, f.in_iface);
    put(r.out_iface, f.out_iface);
    put(r.src_ip, f.src_ip);
    put(r.src_mask, f.src_mask);
    put(r.dest_ip, f.dest_ip);
    put(r.dest_mask, f.dest_mask);
    put(r.src_port, f.src_port);
    put(r.dest_port, f.dest_port);
    put(r.mac, f.mac);
    put(r.proto, f.proto);
    put(r.target, f.target);
    return r;
}

TEST(NftRule, EachRuleBecomesTheStatementOfItsChain) {
    struct Case {
        const char *what;
        Fields rule;
        Chain chain;
        const char *text;
    } cases[] = {
        {"input interface, MAC in capitals, DROP",
         {.in_iface = "br-lan", .mac = "00:11:22:AA:BB:CC"},
         Chain::input,
         "iifname \"br-lan\" ether saddr 00:11:22:aa:bb:cc drop"},
        {"both interfaces and a udp port",
         {.in_iface = "br-lan", .out_iface = "eth0.2", .dest_port = "53", .proto = "udp"},
         Chain::forward,
         "iifname \"br-lan\" oifname \"eth0.2\" udp dport 53 drop"},
        {"MAC before the ports, tcp when proto is empty",
         {.in_iface = "br-lan",
          .out_iface = "eth0.2",
          .src_port = "1024",
          .dest_port = "80",
          .mac = "00:11:22:33:44:55",
          .target = "ACCEPT"},
         Chain::forward,
         "iifname \"br-lan\" oifname \"eth0.2\" ether saddr 00:11:22:33:44:55 tcp sport 1024 tcp "
         "dport 80 accept"},
        {"an output interface alone is OUTPUT; addresses are single hosts",
         {.out_iface = "wg0", .src_ip = "192.168.1.10", .dest_ip = "10.0.0.1", .target = "RETURN"},
         Chain::output,
         "oifname \"wg0\" ip saddr 192.168.1.10 ip daddr 10.0.0.1 return"},
        {"a mask other than the host mask compares the masked address with the one given",
         {.in_iface = "br-lan", .src_ip = "10.0.1.5", .src_mask = "255.255.255.0"},
         Chain::input,
         "iifname \"br-lan\" ip saddr & 255.255.255.0 == 10.0.1.5 drop"},
        {"what inet_addr and atoi make of unconvertible text",
         {.in_iface = "br-lan", .src_ip = "lan-host", .src_port = "abc", .dest_port = "70000"},
         Chain::input,
         "iifname \"br-lan\" ip saddr 255.255.255.255 tcp sport 0 tcp dport 4464 drop"},
        {"a MAC that does not scan keeps zeros for the rest",
         {.in_iface = "br-lan", .mac = "00:11:zz:33:44:55"},
         Chain::input,
         "iifname \"br-lan\" ether saddr 00:11:00:00:00:00 drop"},
        {"a protocol without a port adds no match",
         {.in_iface = "br-lan", .proto = "icmp", .target = "QUEUE"},
         Chain::input,
         "iifname \"br-lan\" queue"},
        {"any other target is a jump to the chain of that name",
         {.in_iface = "br-lan", .out_iface = "eth0.2", .target = "zone_wan"},
         Chain::forward,
         "iifname \"br-lan\" oifname \"eth0.2\" jump zone_wan"},
        {"an empty target only matches",
         {.in_iface = "br-lan", .target = ""},
         Chain::input,
         "iifname \"br-lan\""},
        {"an asterisk is part of the name, not a wildcard",
         {.in_iface = "eth*"},
         Chain::input,
         "iifname \"eth\\*\" drop"},
        {"inside the name an asterisk is plain (a backslash there would be kept)",
         {.in_iface = "e*th"},
         Chain::input,
         "iifname \"e*th\" drop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = nft_rule(make(c.rule));
        EXPECT_EQ(r.chain, c.chain);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.refusal, "");
    }
}

TEST(NftRule, ARuleWithoutInterfacesIsDiscarded) {
    const auto r = nft_rule(make({.src_ip = "10.0.0.1", .mac = "00:11:22:33:44:55"}));
    EXPECT_EQ(r.chain, Chain::none);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.refusal, "");
}

// Each of these would otherwise end the name's quotes, start another statement, or match
// what libiptc never matches; the kernel refuses libiptc's forms of the last two too.
TEST(NftRule, WhatNftablesCannotSayIsRefusedWithTheReason) {
    struct Case {
        Fields rule;
        const char *refusal;
    } cases[] = {
        {{.in_iface = "br\"lan"}, "interface name br\"lan cannot be written for nftables"},
        {{.in_iface = "br-lan", .out_iface = "a\\b"},
         "interface name a\\b cannot be written for nftables"},
        {{.in_iface = "br\nlan"}, "interface name br\nlan cannot be written for nftables"},
        {{.in_iface = "br-lan", .target = "x;flush"}, "target x;flush is no chain name"},
        {{.in_iface = "br-lan", .target = "1abc"}, "target 1abc is no chain name"},
        {{.out_iface = "eth0.2", .mac = "00:11:22:33:44:55"}, "a MAC match cannot apply to output"},
        {{.in_iface = "br-lan", .dest_port = "53", .proto = "icmp"},
         "no port match for protocol icmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        const auto r = nft_rule(make(c.rule));
        EXPECT_NE(r.chain, Chain::none);
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.refusal, c.refusal);
    }
}

}  // namespace
