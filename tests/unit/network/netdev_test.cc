// The network devices read in sysfs under the system root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/endpoints/common/netdev.hpp"
#include "test_root.hpp"

using endpoints::WirelessNetdev;

TEST(Netdevs, WirelessOnesComeInTheOrderIwListsThem) {
    TestRoot root;
    // The fixture router: wlan0 and wlan-sta on phy0, wlan1 on phy1; eth0 has no phy.
    struct Dev {
        const char *name, *phy, *ifindex;
    } devs[] = {{"wlan0", "0\n", "9\n"},
                {"eth0", nullptr, "2\n"},
                {"wlan-sta", "0\n", "11\n"},
                {"wlan1", "1\n", "10\n"}};
    for (auto d : devs) {
        std::string dir = std::string("/sys/class/net/") + d.name;
        root.write(dir + "/ifindex", d.ifindex);
        if (d.phy) root.write(dir + "/phy80211/index", d.phy);
    }
    EXPECT_EQ(
        endpoints::wireless_netdevs(),
        (std::vector<WirelessNetdev>{{"wlan1", 1, 10}, {"wlan-sta", 0, 11}, {"wlan0", 0, 9}}));
    EXPECT_TRUE(endpoints::netdev_exists("eth0"));
    EXPECT_FALSE(endpoints::netdev_exists("br-lan"));
}
