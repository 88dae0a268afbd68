// Readers of the tool outputs behind the WAN, tethering and operating-mode endpoints.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/endpoints/network/tethering_parse.hpp"
#include "api/endpoints/network/wan_parse.hpp"
#include "api/endpoints/router/modes_parse.hpp"
#include "tool_output.hpp"

using Strings = std::vector<std::string>;

TEST(PrefixNetmask, LengthsOneToThirtyTwoOnly) {
    struct {
        long long prefix;
        const char *mask;
    } cases[] = {{24, "255.255.255.0"},
                 {32, "255.255.255.255"},
                 {1, "128.0.0.0"},
                 {20, "255.255.240.0"},
                 {0, ""},
                 {33, ""},
                 {-8, ""}};
    for (auto c : cases) EXPECT_EQ(wan::prefix_netmask(c.prefix), c.mask) << c.prefix;
}

TEST(CableProbe, LinkLinesOfTheRealTools) {
    EXPECT_TRUE(wan::swconfig_link_up(tool_output("swconfig-port-show.txt")));
    EXPECT_FALSE(wan::swconfig_link_up(tool_output("swconfig-port-show-down.txt")));
    EXPECT_TRUE(wan::ethtool_link_up(tool_output("ethtool-eth0.txt")));
    EXPECT_FALSE(wan::ethtool_link_up(tool_output("ethtool-eth0-nolink.txt")));
    EXPECT_FALSE(wan::ethtool_link_up(""));
    // grep's "Link.*yes" needs both on one line, in that order.
    EXPECT_FALSE(wan::ethtool_link_up("yes Link detected: no\n"));
    EXPECT_FALSE(wan::ethtool_link_up("Link detected: no\nyes\n"));
}

TEST(PppoeLog, SuccessWinsOverAnEarlierFailure) {
    EXPECT_EQ(wan::pppoe_log_result(tool_output("logread-pppd-authfail.txt")), -9);
    EXPECT_EQ(wan::pppoe_log_result(tool_output("logread-pppd-success.txt")), 0);
    EXPECT_EQ(wan::pppoe_log_result(tool_output("logread-pppd.txt")), 0);
    EXPECT_EQ(wan::pppoe_log_result("pppd[1]: Connection terminated.\n"), -9);
    EXPECT_EQ(wan::pppoe_log_result("pppd[1]: PPP session is 4122\n"), 0);
}

TEST(ZoneNetworkList, QuotesDroppedAndTheNameAppendedOnlyWhenMissing) {
    struct {
        const char *current, *network, *stored;
    } cases[] = {
        {"wan wan6", "wan", "wan wan6"},
        {"'wan' 'wan6'", "wan", "wan wan6"},
        {"wan wan6", "tethering", "wan wan6 tethering"},
        {"wan wan6 tethering", "tethering", "wan wan6 tethering"},
        {"wan6", "wan", "wan6 wan"},  // a word that merely begins with the name is no match
    };
    for (auto c : cases)
        EXPECT_EQ(wan::zone_network_list(c.current, c.network), c.stored) << c.current;
}

TEST(FirstWord, AsTheShellHelperCutsIt) {
    EXPECT_EQ(wan::first_word("dhcp\n", 64), "dhcp");
    EXPECT_EQ(wan::first_word("  pppoe extra\n", 64), "pppoe");
    EXPECT_EQ(wan::first_word("", 64), "");
    EXPECT_EQ(wan::first_word("abcdefghijklmnopqrst", 16), "abcdefghijklmno");
}

TEST(UdhcpcLease, BothSetupScriptsAndNoLease) {
    auto product = modes::udhcpc_lease(tool_output("udhcpc-with-product-script.txt"), "eth0");
    ASSERT_TRUE(product);
    EXPECT_EQ(product->ip, "198.51.100.23");
    EXPECT_EQ(product->netmask, "255.255.255.0");
    EXPECT_EQ(product->gateway, "198.51.100.1");

    auto openwrt = modes::udhcpc_lease(tool_output("udhcpc-with-script.txt"), "eth0");
    ASSERT_TRUE(openwrt);
    EXPECT_EQ(openwrt->ip, "198.51.100.23");
    EXPECT_EQ(openwrt->netmask, "255.255.255.0");
    EXPECT_EQ(openwrt->gateway, "198.51.100.1");

    EXPECT_FALSE(modes::udhcpc_lease(tool_output("udhcpc-nolease.txt"), "eth0"));
    EXPECT_FALSE(modes::udhcpc_lease(tool_output("udhcpc.txt"), "eth0"));
    // Another interface's line is no lease for this one.
    EXPECT_FALSE(modes::udhcpc_lease(tool_output("udhcpc-with-product-script.txt"), "eth0.2"));

    auto no_gateway = modes::udhcpc_lease("ifconfig eth0.2 10.0.0.9 netmask 255.0.0.0\n", "eth0.2");
    ASSERT_TRUE(no_gateway);
    EXPECT_EQ(no_gateway->gateway, "");
    // Values are cut to 15 characters, so an overlong address never passes the check after.
    auto overlong = modes::udhcpc_lease("ifconfig eth0 1234567890123456789 netmask x\n", "eth0");
    ASSERT_TRUE(overlong);
    EXPECT_EQ(overlong->ip, "123456789012345");
}

TEST(LanWithWan, TheWanPortJoinsOnlyWhenTheListLacksIt) {
    EXPECT_EQ(modes::lan_with_wan("eth0.1", "eth0.2").value_or("-"), "eth0.1 eth0.2");
    EXPECT_FALSE(modes::lan_with_wan("eth0.1 eth0.2", "eth0.2"));
    EXPECT_FALSE(modes::lan_with_wan("eth0.1", ""));
}

TEST(TetheringDevices, UsbAndTheSparePortOfTheModel) {
    std::string dev = tool_output("proc-net-dev.txt");
    auto with_eth1 = tethering::candidate_devices(dev, "eth1");
    auto with_eth2 = tethering::candidate_devices(dev, "eth2");
    EXPECT_EQ(with_eth2, (Strings{"usb0"}));
    EXPECT_EQ(with_eth1, (Strings{"eth1", "usb0"}));
    EXPECT_TRUE(tethering::candidate_devices("", "eth2").empty());
}
