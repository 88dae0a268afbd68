// Pure readers of the tool outputs and /proc files behind the client list, the client
// counts and the status page. Each takes the whole text as printed and returns values;
// nothing here runs a command or opens a file.
#ifndef API_ENDPOINTS_NETWORK_CLIENT_PARSE_HPP
#define API_ENDPOINTS_NETWORK_CLIENT_PARSE_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tqtext.hpp"
#include "tqutil.h"

namespace clients {

using tq::contains;
using tq::cut;
using tq::fields;
using tq::first_line;
using tq::for_each_line;

constexpr std::size_t kMacChars = 17;

// MAC addresses are compared on their first 17 characters, as the fixed buffers hold them.
inline bool same_mac(std::string_view a, std::string_view b) {
    return cut(a, kMacChars) == cut(b, kMacChars);
}

// A network interface name that is safe to hand to a tool.
inline bool is_ifname(std::string_view name) {
    return name.size() <= 15 && str_check_ifname_format(std::string(name).c_str()) != 0;
}

// ---- iw ----------------------------------------------------------------------------------

// The access-point interfaces named by `iw dev`: the second word of every line whose first
// word is "Interface", without the repeater's station interface ("wlan-sta" in the name).
// Only the first 127 characters of the names, one a line, count, and at most 10 names; a
// name that is no interface name (see is_ifname) is dropped.
inline std::vector<std::string> iw_interfaces(std::string_view iw_dev) {
    std::string joined;
    for_each_line(iw_dev, iw_dev.size(), [&](std::string_view line) {
        auto w = fields(line);
        if (w.size() < 2 || w[0] != "Interface" || contains(w[1], "wlan-sta")) return;
        joined.append(w[1]);
        joined.push_back('\n');
    });
    std::vector<std::string> out;
    for_each_line(cut(joined, 127), 127, [&](std::string_view name) {
        if (out.size() < 10 && is_ifname(name)) out.emplace_back(name);
    });
    return out;
}

// The same choice among interface names given in the order `iw dev` prints them.
inline std::vector<std::string> iw_interfaces_of(const std::vector<std::string> &names) {
    std::string dev;
    for (const auto &name : names) dev += "\tInterface " + name + "\n";
    return iw_interfaces(dev);
}

// Station addresses of `iw dev <if> station dump`: of every line containing "Station", the
// text between its first and second blank (cut at 17 characters); empty fields are skipped.
inline std::vector<std::string> station_macs(std::string_view dump) {
    std::vector<std::string> out;
    for_each_line(dump, dump.size(), [&](std::string_view line) {
        if (!contains(line, "Station")) return;
        std::size_t sp = line.find(' ');
        if (sp == std::string_view::npos) return;
        std::string_view field = line.substr(sp + 1);
        field = field.substr(0, field.find(' '));
        if (!field.empty()) out.emplace_back(cut(field, kMacChars));
    });
    return out;
}

// ---- brctl -------------------------------------------------------------------------------

// Port number of `dev` in `brctl showstp br-lan`: the first line that contains the device
// name, with every "<dev> (<digits>)" in it replaced by the digits; cut to 15 characters.
// "" when no line names the device.
inline std::string bridge_port_of(std::string_view showstp, std::string_view dev) {
    std::optional<std::string_view> found;
    for_each_line(showstp, showstp.size(), [&](std::string_view line) {
        if (!found && contains(line, dev)) found = line;
    });
    if (!found) return {};
    std::string_view line = *found;
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t at = dev.empty() ? std::string_view::npos : line.find(dev, pos);
        if (at == std::string_view::npos) break;
        std::size_t p = at + dev.size();
        bool replaced = false;
        if (line.substr(p, 2) == " (") {
            std::size_t d = p + 2;
            while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
            if (d < line.size() && line[d] == ')') {
                out.append(line.substr(pos, at - pos));
                out.append(line.substr(p + 2, d - (p + 2)));
                pos = d + 1;
                replaced = true;
            }
        }
        if (!replaced) {
            out.append(line.substr(pos, at + 1 - pos));
            pos = at + 1;
        }
    }
    out.append(line.substr(pos < line.size() ? pos : line.size()));
    return std::string(cut(out, 15));
}

// Non-local addresses of `brctl showmacs br-lan` learnt on `port`: lines without "yes"
// that begin with two blanks and the port text. That is a prefix test on the printed
// line, so port "1" also takes a line printed as "  12..." (cut at 17 characters).
inline std::vector<std::string> learned_macs(std::string_view showmacs, std::string_view port) {
    std::string prefix = "  ";
    prefix.append(port);
    std::vector<std::string> out;
    for_each_line(showmacs, showmacs.size(), [&](std::string_view line) {
        if (contains(line, "yes") || line.substr(0, prefix.size()) != prefix) return;
        auto w = fields(line);
        if (w.size() >= 2) out.emplace_back(cut(w[1], kMacChars));
    });
    return out;
}

// The address column of every non-local line of `brctl showmacs br-lan` (neither "yes" nor
// "port" in it), one a line: the text the private-driver list searches a MAC in.
inline std::string nonlocal_mac_text(std::string_view showmacs) {
    std::string out;
    for_each_line(showmacs, showmacs.size(), [&](std::string_view line) {
        if (contains(line, "yes") || contains(line, "port")) return;
        auto w = fields(line);
        if (w.size() >= 2) out.append(w[1]);
        out.push_back('\n');
    });
    return out;
}

// ---- the bridge's sysfs files, as brctl prints them ----------------------------------------
// brctl itself reads these files; printing them the same way keeps the readers above.

// `brctl showmacs <br>` from the bridge's "brforward" file (records of the kernel's
// __fdb_entry: MAC, port low byte, local flag, ageing timer in 1/100 s in the machine's
// byte order, port high byte, 16 bytes each): the header, then one row per record sorted
// by MAC address. A cut record at the end is left out.
inline std::string showmacs_from_fdb(std::string_view fdb) {
    constexpr std::size_t kRecord = 16;
    std::vector<std::string_view> records;
    for (std::size_t at = 0; at + kRecord <= fdb.size(); at += kRecord)
        records.push_back(fdb.substr(at, kRecord));
    // Records of one MAC (one a VLAN) keep the file's order, as in a stable sort: their
    // places in the file break the tie (far less code than std::stable_sort).
    std::sort(records.begin(), records.end(), [](std::string_view a, std::string_view b) {
        int c = std::memcmp(a.data(), b.data(), 6);
        return c < 0 || (c == 0 && a.data() < b.data());
    });
    std::string out = "port no\tmac addr\t\tis local?\tageing timer\n";
    for (std::string_view r : records) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(r[i]); };
        std::uint32_t timer;
        std::memcpy(&timer, r.data() + 8, sizeof timer);
        char row[96];
        std::snprintf(row, sizeof row, "%3d\t%.2x:%.2x:%.2x:%.2x:%.2x:%.2x\t%s\t\t%4u.%.2u\n",
                      byte(6) | (byte(12) << 8), byte(0), byte(1), byte(2), byte(3), byte(4),
                      byte(5), byte(7) ? "yes" : "no", timer / 100, timer % 100);
        out += row;
    }
    return out;
}

// The lines of `brctl showstp <br>` that name devices: the bridge, then each port as
// "<name> (<number>)" in the alphabetical order brctl lists them. Port numbers are the
// ports' "port_no" texts ("0x1"). The other lines hold only fixed labels and numbers.
inline std::string showstp_names(std::string_view bridge,
                                 std::vector<std::pair<std::string, std::string>> ports) {
    std::sort(ports.begin(), ports.end());
    std::string out(bridge);
    out.push_back('\n');
    for (const auto &[name, port_no] : ports)
        out += name + " (" + std::to_string(std::strtol(port_no.c_str(), nullptr, 0)) + ")\n";
    return out;
}

// A bridge timer file (1/100 s, "30000") as brctl prints it ("300.00"); "" when it holds
// no number.
inline std::string sysfs_timer_text(std::string_view hundredths) {
    std::size_t digits = 0;
    while (digits < hundredths.size() && hundredths[digits] >= '0' && hundredths[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9) return {};
    unsigned long v = std::strtoul(std::string(hundredths.substr(0, digits)).c_str(), nullptr, 10);
    char text[24];
    std::snprintf(text, sizeof text, "%lu.%.2lu", v / 100, v % 100);
    return text;
}

// ---- /proc/net/arp and the DHCP leases ----------------------------------------------------

struct ArpWords {
    std::string ip, type, flags, mac;
    bool marked_complete;  // "0x2" anywhere in the line, as the wireless list tests it
};

// Every line of /proc/net/arp that mentions "br-lan", with its first four words cut to the
// widths of 16-, 8-, 8- and 18-byte buffers.
inline std::vector<ArpWords> arp_bridge_lines(std::string_view arp) {
    std::vector<ArpWords> out;
    for_each_line(arp, 127, [&](std::string_view line) {
        if (!contains(line, "br-lan")) return;
        auto w = fields(line);
        if (w.size() < 4) return;
        out.push_back({std::string(cut(w[0], 15)), std::string(cut(w[1], 7)),
                       std::string(cut(w[2], 7)), std::string(cut(w[3], kMacChars)),
                       contains(line, "0x2")});
    });
    return out;
}

// The MAC address of the ARP entry for the address ip (its fourth word, cut to the 19
// characters of a 20-byte buffer); "" when there is none or ip is not a strict dotted IPv4
// address. The address is compared whole, so that 192.168.1.2 never picks the entry of
// 192.168.1.23.
inline std::string arp_mac_of(std::string_view arp, const char *ip) {
    if (!ip || !str_check_ip_format(ip)) return {};
    std::string mac;
    for_each_line(arp, arp.size(), [&](std::string_view line) {
        if (tq::field(line, 1) != ip) return true;
        mac = std::string(cut(tq::field(line, 4), 19));
        return false;
    });
    return mac;
}

// Address of `mac` in the ARP table: the first word of the last br-lan line whose fourth
// word is the MAC. A wireless client (`complete_only`) also needs "0x2" in the line.
inline std::optional<std::string> arp_ip_for(const std::vector<ArpWords> &lines,
                                             std::string_view mac, bool complete_only) {
    std::optional<std::string> ip;
    for (const auto &l : lines) {
        if (complete_only && !l.marked_complete) continue;
        if (same_mac(l.mac, mac)) ip = l.ip;
    }
    return ip;
}

// Host name of `mac` in the leases file: the fourth word (cut to 64) of the last line
// (cut to 255) whose second word is the MAC.
inline std::optional<std::string> lease_name_for(std::string_view leases, std::string_view mac) {
    std::optional<std::string> name;
    for_each_line(leases, 255, [&](std::string_view line) {
        auto w = fields(line);
        if (w.size() >= 4 && same_mac(w[1], mac)) name = std::string(cut(w[3], 64));
    });
    return name;
}

// Host name of `mac` as the private-driver list finds it: the fourth word of the first
// leases line that contains the MAC anywhere, "" when none (cut to 63).
inline std::string lease_name_grep(std::string_view leases, std::string_view mac) {
    std::optional<std::string> name;
    for_each_line(leases, leases.size(), [&](std::string_view line) {
        if (name || mac.empty() || !contains(line, mac)) return;
        auto w = fields(line);
        name = w.size() >= 4 ? std::string(cut(w[3], 63)) : std::string();
    });
    return name.value_or(std::string());
}

struct ArpClient {
    std::string ip, mac;
};

// Complete (flags exactly "0x2"), not link-local br-lan entries of the ARP table whose MAC
// the bridge has learnt as non-local, in table order.
inline std::vector<ArpClient> arp_clients(std::string_view arp, std::string_view showmacs) {
    std::string learnt = nonlocal_mac_text(showmacs);
    std::vector<ArpClient> out;
    for (auto &l : arp_bridge_lines(arp)) {
        if (l.flags != "0x2" || contains(l.ip, "169.254.")) continue;
        if (learnt.empty() || !contains(learnt, l.mac)) continue;
        out.push_back({l.ip, l.mac});
    }
    return out;
}

// ---- /proc/meminfo, /proc/uptime, other files --------------------------------------------

// Value of a /proc/meminfo line by its name ("MemTotal"), in kB as a decimal text: the text
// after ':' without blanks and the letters k, K, b, B, cut to 15. "" when absent.
inline std::string meminfo_value(std::string_view meminfo, std::string_view key) {
    std::string out;
    bool seen = false;
    for_each_line(meminfo, meminfo.size(), [&](std::string_view line) {
        std::size_t colon = line.find(':');
        if (seen || colon == std::string_view::npos || line.substr(0, colon) != key) return;
        seen = true;
        for (char c : line.substr(colon + 1))
            if (c != ' ' && c != '\t' && c != '\r' && c != 'k' && c != 'K' && c != 'b' && c != 'B')
                out.push_back(c);
    });
    return std::string(cut(out, 15));
}

// "<d> day <h> h <m> min" from the first word of /proc/uptime; every part truncated.
// Whole seconds are split with integer arithmetic, so that 780 s reads 13 min.
inline std::string uptime_text(std::string_view proc_uptime) {
    std::string_view line = cut(proc_uptime.substr(0, proc_uptime.find('\n')), 63);
    auto w = fields(line);
    std::string_view u = w.empty() ? std::string_view() : cut(w[0], 15);
    std::int64_t secs = 0;
    for (char c : u) {
        if (c < '0' || c > '9') break;
        secs = secs * 10 + (c - '0');
    }
    std::int64_t days = secs / 86400, hours = secs % 86400 / 3600, minutes = secs % 3600 / 60;
    return std::to_string(days) + " day " + std::to_string(hours) + " h " +
           std::to_string(minutes) + " min";
}

// The banner line naming the OpenWrt release, leading blanks and tabs removed, cut to 127.
inline std::string banner_release(std::string_view banner) {
    std::optional<std::string> out;
    for_each_line(banner, banner.size(), [&](std::string_view line) {
        if (out || !contains(line, "OpenWrt")) return;
        std::size_t start = line.find_first_not_of(" \t");
        out = std::string(start == std::string_view::npos ? std::string_view()
                                                          : cut(line.substr(start), 127));
    });
    return out.value_or(std::string());
}

}  // namespace clients

#endif
