// The loader's cases for both installers: one tq_firewall package, the entries libiptc makes
// of it and the rules nftables makes of it.
#ifndef TESTS_PACKETFILTER_RULE_CASES_HPP
#define TESTS_PACKETFILTER_RULE_CASES_HPP

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "pf_support.hpp"

namespace pf {

struct Case {
    const char *what;
    std::string config;
    std::map<std::string, std::string> zones;
    std::vector<std::string> before;  // the system firewall's own entries, installed first
    std::vector<std::string> rules;   // `iptables-legacy -S` -A lines afterwards
    std::vector<std::string> shapes;  // empty: not checked
    std::vector<std::string> warnings;
    // The nftables installer's rules, "<chain>: <statement>" (chain input, forward or output:
    // its tq_firewall_ chain), as `nft -j list ruleset` shows them. No system firewall's
    // entries come first there: fw4's own rules are in chains of their own.
    std::vector<std::string> nft;
};

inline const char *const kMacBlock =
    "config access\n"
    "\toption name 'mac_block'\n"
    "\tlist mac '00:11:22:33:44:55'\n"
    "\tlist mac '66:77:88:99:AA:BB'\n"
    "\toption src_network 'lan'\n"
    "\toption dest_network 'wan'\n"
    "\tlist dest_device 'wg0'\n"
    "\tlist dest_device 'tun0'\n"
    "\tlist dest_device 'tap0'\n"
    "\toption forward 'DROP'\n";

inline const char *const kInputMacDrop =
    "config access\n"
    "\toption src_device 'br-lan'\n"
    "\toption mac '00:11:22:33:44:55'\n"
    "\toption input 'DROP'\n";

inline std::vector<Case> cases() {
    return {
        {"an input interface, a MAC and DROP give one INPUT entry with the mac match",
         kInputMacDrop,
         {},
         {},
         {"-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP"},
         {"INPUT proto=0 mac"},
         {},
         {"input: iifname \"br-lan\" ether saddr 00:11:22:33:44:55 drop"}},
        {"both interfaces, port 53 and udp give one FORWARD entry with a udp match",
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption dest_port '53'\n\toption proto 'udp'\n\toption action 'DROP'\n",
         {},
         {},
         {"-A FORWARD -i br-lan -o eth0.2 -p udp -m udp --dport 53 -j DROP"},
         {"FORWARD proto=17 udp 0:65535 53:53"},
         {},
         {"forward: iifname \"br-lan\" oifname \"eth0.2\" udp dport 53 drop"}},
        {"a MAC with ports gives the mac match before the port match",
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption mac '00:11:22:33:44:55'\n\toption src_port '1024'\n\toption dest_port '80'\n"
         "\toption forward 'ACCEPT'\n",
         {},
         {},
         {"-A FORWARD -i br-lan -o eth0.2 -p tcp -m mac --mac-source 00:11:22:33:44:55 -m tcp "
          "--sport 1024 --dport 80 -j ACCEPT"},
         {"FORWARD proto=6 mac tcp 1024:1024 80:80"},
         {},
         {"forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr 00:11:22:33:44:55 tcp sport "
          "1024 tcp dport 80 accept"}},
        {"the same rule twice leaves one entry",
         std::string(kInputMacDrop) + kInputMacDrop,
         {},
         {},
         {"-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP"},
         {},
         {},
         {"input: iifname \"br-lan\" ether saddr 00:11:22:33:44:55 drop"}},
        {"duplicates within one load and one the table already holds are installed once",
         "config access\n\toption src_device 'br-lan'\n\tlist dest_device 'eth0.2'\n"
         "\tlist dest_device 'eth0.2'\n\tlist mac '00:11:22:33:44:AA'\n"
         "\tlist mac '02:00:00:00:00:01'\n\tlist mac '00:11:22:33:44:aa'\n"
         "\toption forward 'DROP'\n"
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption mac '00:11:22:33:44:aa'\n\toption action 'DROP'\n",
         {},
         {"-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 02:00:00:00:00:01 -j DROP"},
         {"-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 00:11:22:33:44:aa -j DROP",
          "-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 02:00:00:00:00:01 -j DROP"},
         {},
         {},
         {"forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr 02:00:00:00:00:01 drop",
          "forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr 00:11:22:33:44:aa drop"}},
        {"a MAC in capitals is the same entry as its lower-case form",
         "config access\n\toption src_device 'br-lan'\n\toption mac '00:11:22:AA:BB:CC'\n"
         "\toption input 'DROP'\n"
         "config access\n\toption src_device 'br-lan'\n\toption mac '00:11:22:aa:bb:cc'\n"
         "\toption input 'DROP'\n",
         {},
         {},
         {"-A INPUT -i br-lan -m mac --mac-source 00:11:22:aa:bb:cc -j DROP"},
         {},
         {},
         {"input: iifname \"br-lan\" ether saddr 00:11:22:aa:bb:cc drop"}},
        {"a rule without interfaces installs nothing",
         "config access\n\toption mac '00:11:22:33:44:55'\n\toption action 'DROP'\n",
         {},
         {},
         {},
         {},
         {},
         {}},
        {"tcp and udp with one port give two entries, the later one on top",
         "config access\n\toption src_device 'br-lan'\n\toption dest_port '53'\n"
         "\toption proto 'tcp udp'\n\toption input 'ACCEPT'\n",
         {},
         {},
         {"-A INPUT -i br-lan -p udp -m udp --dport 53 -j ACCEPT",
          "-A INPUT -i br-lan -p tcp -m tcp --dport 53 -j ACCEPT"},
         {"INPUT proto=17 udp 0:65535 53:53", "INPUT proto=6 tcp 0:65535 53:53"},
         {},
         {"input: iifname \"br-lan\" udp dport 53 accept",
          "input: iifname \"br-lan\" tcp dport 53 accept"}},
        {"icmp gives no entry even without ports",
         "config access\n\toption src_device 'br-lan'\n\toption proto 'icmp'\n"
         "\toption input 'DROP'\n",
         {},
         {},
         {},
         {},
         {},
         {}},
        {"output without an output interface gives no entry",
         "config access\n\toption src_device 'br-lan'\n\toption mac '00:11:22:33:44:55'\n"
         "\toption output 'DROP'\n",
         {},
         {},
         {},
         {},
         {},
         {}},
        {"input and forward both give their entry and action is ignored",
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption src_ip '192.168.1.10'\n\toption input 'ACCEPT'\n\toption forward 'DROP'\n"
         "\toption action 'REJECT'\n",
         {},
         {},
         {"-A INPUT -s 192.168.1.10/32 -i br-lan -j ACCEPT",
          "-A FORWARD -s 192.168.1.10/32 -i br-lan -o eth0.2 -j DROP"},
         {"INPUT proto=0", "FORWARD proto=0"},
         {},
         {"input: iifname \"br-lan\" ip saddr 192.168.1.10 accept",
          "forward: iifname \"br-lan\" oifname \"eth0.2\" ip saddr 192.168.1.10 drop"}},
        {"forward with only an input interface is refused once per branch",
         "config access\n\toption src_device 'br-lan'\n\tlist mac '00:11:22:33:44:55'\n"
         "\tlist mac '00:11:22:33:44:66'\n\toption forward 'DROP'\n",
         {},
         {},
         {},
         {},
         {"@access[0] forward invalid", "@access[0] forward invalid"},
         {}},
        {"a section without any chain option is refused",
         "config access\n\toption src_device 'br-lan'\n",
         {},
         {},
         {},
         {},
         {"@access[0] missing action"},
         {}},
        {"src_device values come before the devices of the src_network zone",
         "config access\n\toption src_device 'br-lan'\n\toption src_network 'wan'\n"
         "\toption dest_ip '10.0.0.1'\n\toption input 'DROP'\n",
         {{"wan", read_file(FIXTURES_DIR "/tool-output/fw3-zone-wan.txt")}},
         {},
         {"-A INPUT -d 10.0.0.1/32 -i eth0.2 -j DROP",
          "-A INPUT -d 10.0.0.1/32 -i pppoe-wan -j DROP",
          "-A INPUT -d 10.0.0.1/32 -i br-lan -j DROP"},
         {},
         {},
         {"input: iifname \"eth0.2\" ip daddr 10.0.0.1 drop",
          "input: iifname \"pppoe-wan\" ip daddr 10.0.0.1 drop",
          "input: iifname \"br-lan\" ip daddr 10.0.0.1 drop"}},
        {"the block list gives one FORWARD entry per output interface and MAC, above the "
         "firewall's own",
         kMacBlock,
         {{"lan", read_file(FIXTURES_DIR "/tool-output/fw3-zone.txt")}, {"wan", "eth0.2\n"}},
         {"-A FORWARD -i br-lan -j ACCEPT"},
         {"-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -o tap0 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o tap0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -o tun0 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o tun0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -o wg0 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o wg0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -j ACCEPT"},
         {},
         {},
         {"forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr 66:77:88:99:aa:bb drop",
          "forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr 00:11:22:33:44:55 drop",
          "forward: iifname \"br-lan\" oifname \"tap0\" ether saddr 66:77:88:99:aa:bb drop",
          "forward: iifname \"br-lan\" oifname \"tap0\" ether saddr 00:11:22:33:44:55 drop",
          "forward: iifname \"br-lan\" oifname \"tun0\" ether saddr 66:77:88:99:aa:bb drop",
          "forward: iifname \"br-lan\" oifname \"tun0\" ether saddr 00:11:22:33:44:55 drop",
          "forward: iifname \"br-lan\" oifname \"wg0\" ether saddr 66:77:88:99:aa:bb drop",
          "forward: iifname \"br-lan\" oifname \"wg0\" ether saddr 00:11:22:33:44:55 drop"}},
        {"a value longer than its field is cut at the field and named in a warning",
         "config access\n\toption src_device 'br-lan-much-too-long'\n"
         "\toption mac '00:11:22:33:44:55:66:77'\n\toption input 'DROP'\n",
         {},
         {},
         {"-A INPUT -i br-lan-much-too -m mac --mac-source 00:11:22:33:44:55 -j DROP"},
         {},
         {"@access[0] src_device longer than 15 characters, cut",
          "@access[0] mac longer than 17 characters, cut"},
         {"input: iifname \"br-lan-much-too\" ether saddr 00:11:22:33:44:55 drop"}},
        {"a zone name that is no identifier never reaches the shell",
         "config access\n\toption src_device 'br-lan'\n\toption src_network 'lan;touch x'\n"
         "\toption input 'DROP'\n",
         {},
         {},
         {"-A INPUT -i br-lan -j DROP"},
         {},
         {"@access[0] src_network is no zone name, skipped"},
         {"input: iifname \"br-lan\" drop"}},
    };
}

// Sections the packet filter cannot take, each between two good ones: the good ones are
// installed, the bad one is named with its reason (empty: this installer takes it; for
// nftables the start of it) and the status is its error number.
struct BadSection {
    const char *what;
    std::string config;
    std::string iptc_why;
    int iptc_status;
    std::string nft_why;
    int nft_status;
    std::vector<std::string> warnings;  // before the refusal
};

// The sections around the bad one: a forward block of a LAN client and an input block.
inline const char *const kGoodBefore =
    "config access\n\toption name 'mac_block'\n\tlist mac '02:00:00:00:00:0A'\n"
    "\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n\toption forward 'DROP'\n";
inline const char *const kGoodAfter = kInputMacDrop;

inline std::vector<BadSection> bad_sections() {
    return {
        {"a target of an extension, without its data (libiptc's REJECT: net unreachable)",
         "config access\n\toption src_device 'br-lan'\n\toption mac '02:00:00:00:00:0B'\n"
         "\toption input 'REJECT'\n",
         "",
         0,
         "Could not process rule: No such file or directory: iifname \"br-lan\" ether saddr "
         "02:00:00:00:00:0b jump REJECT",
         ENOENT,
         {}},
        {"a verdict in lower case is no verdict",
         "config access\n\toption src_device 'br-lan'\n\toption mac '02:00:00:00:00:0B'\n"
         "\toption input 'drop'\n",
         "No chain/target/match by that name",
         ENOENT,
         "syntax error, unexpected drop",
         EINVAL,
         {}},
        {"a target cut to 9 characters",
         "config access\n\toption src_device 'br-lan'\n\toption input 'ACCEPT_ALL'\n",
         "No chain/target/match by that name",
         ENOENT,
         "Could not process rule: No such file or directory: iifname \"br-lan\" jump ACCEPT_AL",
         ENOENT,
         {"@access[1] input longer than 9 characters, cut"}},
        {"a quote in an interface name (libiptc takes any bytes)",
         "config access\n\toption src_device 'br\"lan'\n\toption input 'DROP'\n",
         "",
         0,
         "interface name br\"lan cannot be written for nftables",
         EINVAL,
         {}},
    };
}

}  // namespace pf

#endif
