// Readers of the tool outputs behind the client list and the status page, on real outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/endpoints/network/client_parse.hpp"
#include "tool_output.hpp"

using namespace clients;
using Strings = std::vector<std::string>;

TEST(IwInterfaces, AccessPointsAreListedAndTheStationInterfaceIsNot) {
    EXPECT_EQ(iw_interfaces(tool_output("iw-dev.txt")), (Strings{"wlan1", "wlan0"}));
}

TEST(IwInterfaces, OnlyInterfaceLinesCountAndNamesThatAreNoInterfaceNamesAreDropped) {
    // An SSID holding the word must not become an interface, nor reach a tool.
    std::string dev =
        "phy#0\n\tInterface wlan0\n\t\tssid My Interface\n\t\tssid x;reboot Interface\n"
        "\tInterface $(reboot)\n\tInterface wlan0-1\n";
    EXPECT_EQ(iw_interfaces(dev), (Strings{"wlan0", "wlan0-1"}));
}

TEST(IwInterfaces, NamesInIwOrderAreChosenTheSameWay) {
    EXPECT_EQ(iw_interfaces_of({"wlan1", "wlan-sta", "wlan0"}),
              iw_interfaces(tool_output("iw-dev.txt")));
    EXPECT_EQ(iw_interfaces_of({"wlan0", "bad;name", "wlan0-1"}), (Strings{"wlan0", "wlan0-1"}));
}

TEST(IwInterfaces, AtMostTenNamesWithinTheFirst127Characters) {
    std::string dev;
    for (int i = 0; i < 12; ++i) dev += "\tInterface wlan" + std::to_string(i) + "\n";
    EXPECT_EQ(iw_interfaces(dev).size(), 10u);

    std::string longer;
    for (int i = 0; i < 10; ++i)
        longer += "\tInterface abcdefghijklm" + std::to_string(i) + "\n";  // 14 + '\n'
    auto names = iw_interfaces(longer);
    ASSERT_EQ(names.size(), 9u);  // 8 whole names fill 120 characters, the ninth is cut
    EXPECT_EQ(names.back(), "abcdefg");
}

TEST(StationMacs, EveryStationLineGivesItsAddress) {
    EXPECT_EQ(station_macs(tool_output("iw-station-dump.txt")),
              (Strings{"02:11:22:33:44:a1", "02:11:22:33:44:b2"}));
    EXPECT_TRUE(station_macs(tool_output("iw-station-dump-empty.txt")).empty());
}

TEST(BridgePort, DeviceNameGivesItsPortNumber) {
    std::string stp = tool_output("brctl-showstp.txt");
    struct Case {
        const char *dev, *port;
    } cases[] = {{"eth0.1", "1"}, {"wlan0", "2"}, {"wlan1", "10"}, {"eth1", ""}};
    for (auto c : cases) EXPECT_EQ(bridge_port_of(stp, c.dev), c.port) << c.dev;
    // The first line naming the device wins; a longer name on it stays as printed.
    EXPECT_EQ(bridge_port_of("eth0.10 (5)\neth0.1 (1)\n", "eth0.1"), "eth0.10 (5)");
}

TEST(LearnedMacs, NonLocalAddressesOfThePortAreTakenByPrefix) {
    std::string macs = tool_output("brctl-showmacs.txt");
    EXPECT_EQ(learned_macs(macs, "1"), (Strings{"02:11:22:33:44:b2", "02:11:22:33:4a:0f"}));
    EXPECT_EQ(learned_macs(macs, "2"), (Strings{"02:11:22:33:44:a1"}));
    // Printed right-aligned in three columns, port 10 never begins with two blanks.
    EXPECT_TRUE(learned_macs(macs, "10").empty());
    // The test is a prefix of the printed line: port 1 also takes a line printed "  12".
    EXPECT_EQ(
        learned_macs("  1\t02:00:00:00:00:01\tno\t\t 1.00\n  12\t02:00:00:00:00:12\tno\t\t 1.00\n",
                     "1"),
        (Strings{"02:00:00:00:00:01", "02:00:00:00:00:12"}));
}

namespace {

// The word brctl shows for the bridge's ageing time: the third of its "ageing time" line.
std::string shown_ageing_time(const std::string &showstp) {
    std::string out;
    for_each_line(showstp, showstp.size(), [&](std::string_view line) {
        auto w = fields(line);
        if (out.empty() && contains(line, "ageing time") && w.size() >= 3) out = w[2];
    });
    return out;
}

}  // namespace

TEST(AgeingTime, TheSysfsTimerReadsAsBrctlShowsIt) {
    EXPECT_EQ(sysfs_timer_text("30000\n"), shown_ageing_time(tool_output("brctl-showstp.txt")));
    EXPECT_EQ(sysfs_timer_text("18000\n"),
              shown_ageing_time(tool_output("brctl-showstp-ageing180.txt")));
    struct Case {
        const char *file, *text;
    } cases[] = {{"17999\n", "179.99"}, {"5", "0.05"}, {"0\n", "0.00"}, {"", ""}, {"x1\n", ""}};
    for (auto c : cases) EXPECT_EQ(sysfs_timer_text(c.file), c.text) << c.file;
}

namespace {

// One __fdb_entry of the bridge's "brforward" file, in this machine's byte order.
std::string fdb_record(int port, const char *mac, bool local, uint32_t hundredths) {
    std::string r(16, '\0');
    unsigned b[6];
    std::sscanf(mac, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (int i = 0; i < 6; ++i) r[i] = static_cast<char>(b[i]);
    r[6] = static_cast<char>(port & 0xff);
    r[7] = local ? 1 : 0;
    std::memcpy(&r[8], &hundredths, 4);
    r[12] = static_cast<char>(port >> 8);
    return r;
}

}  // namespace

TEST(BridgeSysfs, TheAddressTablePrintsAsBrctlShowmacs) {
    // The fixture's rows in another (the kernel's hash) order: brctl sorts them by MAC.
    std::string fdb = fdb_record(10, "02:11:22:33:44:c3", false, 14520) +
                      fdb_record(1, "02:11:22:33:4a:0f", false, 29999) +
                      fdb_record(2, "02:11:22:33:44:5a", true, 0) +
                      fdb_record(1, "02:11:22:33:44:b2", false, 51) +
                      fdb_record(1, "02:11:22:33:44:55", true, 0) +
                      fdb_record(2, "02:11:22:33:44:a1", false, 1234) +
                      fdb_record(10, "02:11:22:33:44:5b", true, 0);
    EXPECT_EQ(showmacs_from_fdb(fdb), tool_output("brctl-showmacs.txt"));
    // A cut record at the end is no record; ports above 255 keep their high byte.
    std::string header = "port no\tmac addr\t\tis local?\tageing timer\n";
    EXPECT_EQ(showmacs_from_fdb(fdb.substr(0, 15)), header);
    EXPECT_EQ(showmacs_from_fdb(fdb_record(300, "02:00:00:00:00:01", false, 100)),
              header + "300\t02:00:00:00:00:01\tno\t\t   1.00\n");
    // Records of one MAC (one a VLAN) keep the file's order, also among enough of them
    // for the sort to partition rather than insert.
    std::string same, rows;
    for (int i = 0; i < 40; ++i) {
        const char *mac = i % 2 ? "02:00:00:00:00:01" : "02:00:00:00:00:02";
        same += fdb_record(i, mac, false, 100 * (i % 7));
    }
    for (int odd : {1, 0})
        for (int i = odd; i < 40; i += 2) {
            char row[64];
            std::snprintf(row, sizeof row, "%3d\t02:00:00:00:00:0%d\tno\t\t%4d.00\n", i, 2 - odd,
                          i % 7);
            rows += row;
        }
    EXPECT_EQ(showmacs_from_fdb(same), header + rows);
}

TEST(BridgeSysfs, PortNamesGiveThePortNumbersBrctlShowstpGives) {
    std::string names =
        showstp_names("br-lan", {{"wlan1", "0xa\n"}, {"eth0.1", "0x1\n"}, {"wlan0", "0x2\n"}});
    EXPECT_EQ(names, "br-lan\neth0.1 (1)\nwlan0 (2)\nwlan1 (10)\n");
    std::string stp = tool_output("brctl-showstp.txt");
    for (const char *dev : {"eth0.1", "wlan0", "wlan1", "eth1", "eth0", "lan"})
        EXPECT_EQ(bridge_port_of(names, dev), bridge_port_of(stp, dev)) << dev;
}

TEST(ArpTable, WirelessClientsNeedCompleteEntriesAndTheLastMatchWins) {
    auto lines = arp_bridge_lines(tool_output("proc-net-arp.txt"));
    ASSERT_EQ(lines.size(), 4u);  // eth0.2 and the header are not bridge lines
    EXPECT_EQ(arp_ip_for(lines, "02:11:22:33:44:a1", true), "192.0.2.100");
    EXPECT_EQ(arp_ip_for(lines, "00:00:00:00:00:00", true), std::nullopt);
    EXPECT_EQ(arp_ip_for(lines, "00:00:00:00:00:00", false), "192.0.2.147");
    EXPECT_EQ(arp_ip_for(lines, "02:11:22:33:44:e0", false), std::nullopt);

    std::string twice =
        "192.0.2.5 0x1 0x2 02:11:22:33:44:a1 * br-lan\n192.0.2.6 0x1 0x2 02:11:22:33:44:a1 * "
        "br-lan\n";
    auto both = arp_bridge_lines(twice);
    EXPECT_EQ(arp_ip_for(both, "02:11:22:33:44:a1", true), "192.0.2.6");
}

TEST(ArpTable, OverlongWordsAreCutToTheirFields) {
    std::string line =
        std::string(40, '1') + " 0x1abcdefgh 0x2 " + std::string(30, 'a') + " * br-lan\n";
    auto lines = arp_bridge_lines(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ip.size(), 15u);
    EXPECT_EQ(lines[0].type, "0x1abcd");
    EXPECT_EQ(lines[0].mac.size(), 17u);
}

TEST(Leases, HostNamesByAddressColumnOrAnywhereInTheLine) {
    std::string leases = tool_output("dhcp-leases.txt");
    EXPECT_EQ(lease_name_for(leases, "02:11:22:33:44:a1"), "laptop-1");
    EXPECT_EQ(lease_name_for(leases, "02:11:22:33:4a:0f"), "*");
    EXPECT_EQ(lease_name_for(leases, "02:11:22:33:44:ff"), std::nullopt);
    EXPECT_EQ(lease_name_grep(leases, "02:11:22:33:44:b2"), "phone-1");
    EXPECT_EQ(lease_name_grep(leases, "02:11:22:33:4a:0f"), "*");
    EXPECT_EQ(lease_name_grep(leases, "02:11:22:33:44:ff"), "");
}

TEST(ArpClients, CompleteLearntEntriesOnlyAndNoLinkLocalOnes) {
    auto found = arp_clients(tool_output("proc-net-arp.txt"), tool_output("brctl-showmacs.txt"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].ip, "192.0.2.100");
    EXPECT_EQ(found[1].ip, "192.0.2.101");
    EXPECT_TRUE(arp_clients(tool_output("proc-net-arp.txt"), "").empty());
}

TEST(Meminfo, FiguresAreTakenByNameOnOldAndNewKernels) {
    std::string now = tool_output("proc-meminfo.txt"),
                old = tool_output("proc-meminfo-old-kernel.txt");
    EXPECT_EQ(meminfo_value(now, "MemTotal"), "124728");
    EXPECT_EQ(meminfo_value(now, "MemFree"), "84652");
    EXPECT_EQ(meminfo_value(now, "Buffers"), "2364");
    EXPECT_EQ(meminfo_value(old, "Buffers"), "2012");  // line 4 is "Cached" there
    EXPECT_EQ(meminfo_value(now, "Nothing"), "");
}

TEST(Uptime, EveryPartIsTruncatedNeverRoundedUp) {
    struct Case {
        const char *proc, *text;
    } cases[] = {
        {"59.9 10.0\n", "0 day 0 h 0 min"},
        {"3600.00 1.00\n", "0 day 1 h 0 min"},
        {"86400.00 1.00\n", "1 day 0 h 0 min"},
        {"780.00 1.00\n", "0 day 0 h 13 min"},
        {"93784.50 1.00\n", "1 day 2 h 3 min"},
        {"3599.99 1.00\n", "0 day 0 h 59 min"},
        {"", "0 day 0 h 0 min"},
    };
    for (auto c : cases) EXPECT_EQ(uptime_text(c.proc), c.text) << c.proc;
    EXPECT_EQ(uptime_text(tool_output("proc-uptime.txt")), "0 day 3 h 25 min");
}

TEST(FileTexts, BannerReleaseLineAndFirstLines) {
    EXPECT_EQ(banner_release(tool_output("etc-banner.txt")), "OpenWrt 19.07.0, r10860-a3ffeb413b");
    EXPECT_EQ(banner_release("no release here\n"), "");
    EXPECT_EQ(first_line("1.2.3.4567890123456789\nsecond\n", 19), "1.2.3.4567890123456");
}
