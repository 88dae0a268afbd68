// The administration endpoints' pure pieces: MAC checks, time zones, commands, storage figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/endpoints/common/run.hpp"
#include "api/endpoints/network/client_parse.hpp"
#include "api/endpoints/router/admin_util.hpp"
#include "api/endpoints/router/lan_restart.hpp"

using admin::MacCheck;

TEST(MacCheck, ChecksRunInTheirFixedOrder) {
    struct Case {
        const char *mac;
        MacCheck want;
    } cases[] = {
        {"AA:BB:CC:DD:EE:FF", MacCheck::ok},
        {"00:11:22:33:44:5A", MacCheck::ok},
        {"AA:BB:CC:DD:EE", MacCheck::format},        // five pieces
        {"AA:BB:CC:DD:EE:FF:00", MacCheck::format},  // seven pieces
        {"AA::BB:CC:DD:EE", MacCheck::format},       // an empty piece does not count
        {"", MacCheck::format},                      // a client without an ARP entry
        {"A1:BB:CC:DD:EE:FF", MacCheck::odd_first_byte},
        {"A1:BB:CC:DD:EE:F", MacCheck::odd_first_byte},   // odd wins over a wrong length
        {"ZZ:BB:CC:DD:EE:FF", MacCheck::odd_first_byte},  // not hexadecimal reads as -1
        {"AAA:BB:CC:DD:EE:F", MacCheck::odd_first_byte},  // three digits are no octet either
        {"AA:BB:CC:DD:EE:F", MacCheck::invalid},          // 16 characters
        {"AA:BB:CC:DD:EE:FFF", MacCheck::invalid},        // 18 characters
        {":AA:BB:CC:DD:EE:F", MacCheck::invalid},         // six pieces and 17 characters
        {"A:BB:CC:DD:EE:FFF", MacCheck::invalid},         // 17 characters, uneven octets
        {"AA:BB:CC:DD:EE:GG", MacCheck::invalid},         // 17 characters, not hexadecimal
        {"AA:BB:CC:DD:E;:FF", MacCheck::invalid},
    };
    for (const auto &c : cases) EXPECT_EQ(admin::check_mac(c.mac), c.want) << c.mac;
}

TEST(TimeZoneTable, FindsTheZoneByItsExactNameAndReturnsItsTzText) {
    const std::string table =
        "-- time zones of the web interface\n"
        "zones = {\n"
        "{ 'Asia/Tehran', '<+0330>-3:30' },\n"
        "{ 'Etc/GMT+10', '<-10>10' },\n"
        "{ 'Etc/GMT+1', '<-01>1' },\n"
        "{ 'America/New York', 'EST5EDT,M3.2.0,M11.1.0' },\n"
        "{ 'Broken/Zone', '' },\n"
        "{ 'Short/Line' },\n"
        "{ 'Long/Zone', '" +
        std::string(200, 'X') +
        "' },\n"
        "}";
    struct Case {
        const char *zone;
        const char *tz;  // nullptr: not found
    } cases[] = {
        {"Asia/Tehran", "<+0330>-3:30"},
        {"Etc/GMT+1",
         "<-01>1"},  // the line of Etc/GMT+10 contains the text, but names another zone
        {"America/New York", "EST5EDT,M3.2.0,M11.1.0"},
        {"Broken/Zone", nullptr},
        {"Short/Line", nullptr},
        {"Asia", nullptr},
        {"", nullptr},
        {"Asia/Tehran'; reboot; '", nullptr},
    };
    for (const auto &c : cases) {
        auto tz = admin::tz_lookup(table, c.zone);
        if (c.tz) {
            ASSERT_TRUE(tz.has_value()) << c.zone;
            EXPECT_EQ(*tz, c.tz);
        } else {
            EXPECT_FALSE(tz.has_value()) << c.zone;
        }
    }
    auto cut = admin::tz_lookup(table, "Long/Zone");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), admin::kTzTextMax);
}

// The zones listed for the interface are the lines that name one; the lookup takes each
// that has a TZ text.
TEST(TimeZoneTable, WalksTheZonesInTheTablesOrderUntilTold) {
    const std::string table =
        "-- time zones of the web interface\n"
        "zones = {\n"
        "{ 'Asia/Tehran', '<+0330>-3:30' },\n"
        "{ 'Broken/Zone', '' },\n"
        "{ 'Short/Line' },\n"
        "{ 'America/New York', 'EST5EDT,M3.2.0,M11.1.0' },\n"
        "}";
    std::vector<std::pair<std::string_view, std::string_view>> seen;
    admin::for_each_zone(table, [&](std::string_view name, std::string_view tz) {
        seen.emplace_back(name, tz);
        EXPECT_EQ(admin::tz_lookup(table, name).value_or(""), tz.substr(0, admin::kTzTextMax))
            << name;
        return name != "Short/Line";
    });
    const decltype(seen) want = {
        {"Asia/Tehran", "<+0330>-3:30"}, {"Broken/Zone", ""}, {"Short/Line", ""}};
    EXPECT_EQ(seen, want);
}

TEST(StorageFigures, OneGibibyteWithAQuarterUsedReadsInMebibytes) {
    auto f = admin::storage_figures(262144, 196608, 4096);
    EXPECT_DOUBLE_EQ(f.total, 1024);
    EXPECT_DOUBLE_EQ(f.used, 256);
    EXPECT_DOUBLE_EQ(f.used_perc, 0.25);
    EXPECT_DOUBLE_EQ(f.free_byte, 768);
}

TEST(StorageFigures, BlockCountsBeyondThirtyTwoBitsAreNotCut) {
    const std::uint64_t blocks = std::uint64_t{1} << 40;
    auto f = admin::storage_figures(blocks, blocks / 2, 4096);
    EXPECT_DOUBLE_EQ(f.total, 4294967296.0);
    EXPECT_DOUBLE_EQ(f.used, 2147483648.0);
    EXPECT_DOUBLE_EQ(f.used_perc, 0.5);
}

TEST(StorageFilter, KeepsOnlyUsbAndSdDevices) {
    EXPECT_TRUE(admin::is_storage_device("/dev/sda1"));
    EXPECT_TRUE(admin::is_storage_device("/dev/mmcblk0p1"));
    EXPECT_FALSE(admin::is_storage_device("/dev/root"));
    EXPECT_FALSE(admin::is_storage_device("overlayfs:/overlay"));
    EXPECT_FALSE(admin::is_storage_device("tmpfs"));
}

TEST(DownloadName, IsWhatFollowsTheLastSlash) {
    EXPECT_EQ(admin::download_file_name("/tmp/log.txt").value(), "log.txt");
    EXPECT_EQ(admin::download_file_name("/log.txt").value(), "log.txt");
    EXPECT_EQ(admin::download_file_name("/tmp/").value(), "");
    EXPECT_FALSE(admin::download_file_name("log.txt").has_value());
}

TEST(ServiceUrl, OnlyPlainUnquotedTextMayStandInACommandLine) {
    EXPECT_TRUE(admin::url_fits_command("https://api.example.net"));
    EXPECT_TRUE(admin::url_fits_command("http://127.0.0.1:8081/ip?x=1&y=2"));
    EXPECT_FALSE(admin::url_fits_command(""));
    EXPECT_FALSE(admin::url_fits_command("http://x/'; reboot; '"));
    EXPECT_FALSE(admin::url_fits_command("http://x/ a"));
    EXPECT_FALSE(admin::url_fits_command("http://x/\n"));
}

TEST(DigestCompare, FindsADifferenceInAnyPosition) {
    std::string a(64, 'a');
    EXPECT_TRUE(admin::digest_equal(a.data(), a.data(), 64));
    for (std::size_t pos : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
        std::string b = a;
        b[pos] = 'b';
        EXPECT_FALSE(admin::digest_equal(a.data(), b.data(), 64)) << pos;
    }
}

TEST(ArpLookup, OnlyAStrictIpv4AddressIsLookedUpAndOnlyAsAWholeAddress) {
    const std::string arp =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.1.23     0x1         0x2         aa:bb:cc:dd:ee:23     *        br-lan\n"
        "10.192.168.1.2   0x1         0x2         aa:bb:cc:dd:ee:10     *        br-lan\n"
        "192.168.1.2      0x1         0x2         aa:bb:cc:dd:ee:02     *        br-lan\n"
        "192.168.1.2      0x1         0x2         aa:bb:cc:dd:ee:99     *        br-lan\n"
        "192.168.1.9      0x1\n";
    EXPECT_EQ(clients::arp_mac_of(arp, "192.168.1.2"), "aa:bb:cc:dd:ee:02");
    EXPECT_EQ(clients::arp_mac_of(arp, "192.168.1.23"), "aa:bb:cc:dd:ee:23");
    EXPECT_EQ(clients::arp_mac_of(arp, "192.168.1.3"), "");
    EXPECT_EQ(clients::arp_mac_of(arp, "192.168.1.9"), "");
    for (const char *odd :
         {"::1", "fe80::1", "192.168.1.2; reboot", "192.168.1", "192.168.1.256", "$(reboot)", ""})
        EXPECT_EQ(clients::arp_mac_of(arp, odd), "") << odd;
    EXPECT_EQ(clients::arp_mac_of(arp, nullptr), "");
}

TEST(LanRestart, CommandByModelWithTheRootPrefixed) {
    EXPECT_STREQ(lan::restart_line("maple-pro"),
                 "sleep 1;/etc/init.d/network reload; /etc/init.d/dnsmasq restart; ifup lan; "
                 "swconfig dev switch0 set phy_reset");
    EXPECT_STREQ(lan::restart_line("larch"),
                 "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq reload");
    EXPECT_STREQ(lan::restart_line("Larch"),
                 "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart; ifup lan");
    EXPECT_EQ(endpoints::under_root(lan::restart_line("alder"), "/tmp/r 1"),
              "sleep 1; '/tmp/r 1'/etc/init.d/network restart; '/tmp/r 1'/etc/init.d/dnsmasq "
              "restart; ifup lan");
    EXPECT_EQ(endpoints::under_root(lan::restart_line("larch"), ""), lan::restart_line("larch"));
    EXPECT_EQ(endpoints::under_root("sleep 1; /etc/init.d/x;/etc/init.d/y", "/r"),
              "sleep 1; /r/etc/init.d/x;/r/etc/init.d/y");
}
