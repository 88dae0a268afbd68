// tq::Uci over a private root: every value of an option, reads by section name, revert,
// and the context given up early.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_root.hpp"
#include "tquci.hpp"

namespace {

using Values = std::optional<std::vector<std::string>>;

void write_firewall(const TestRoot &root) {
    root.write("/etc/config/tq_firewall",
               "config access\n\toption name 'mac_block'\n\tlist mac 'aa:bb:cc:dd:ee:ff'\n"
               "\tlist mac '11:22:33:44:55:66'\n\toption forward 'DROP'\n");
    root.write("/tmp/.uci/.keep", "");
}

}  // namespace

TEST(UciWrapper, ValuesAreTheTextOrEveryListMember) {
    TestRoot root;
    write_firewall(root);
    tq::Uci uci;
    ASSERT_TRUE(uci);
    const struct {
        const char *key;
        Values want;
    } cases[] = {
        {"tq_firewall.@access[0].forward", std::vector<std::string>{"DROP"}},
        {"tq_firewall.@access[0].mac",
         std::vector<std::string>{"aa:bb:cc:dd:ee:ff", "11:22:33:44:55:66"}},
        {"tq_firewall.@access[0].nosuch", std::nullopt},
        {"tq_firewall.@access[1].name", std::nullopt},
        {"nosuch.a.b", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(uci.values(c.key), c.want) << c.key;

    char out[5];
    EXPECT_TRUE(uci.get_name("tq_firewall", "@access[0]", "forward", out, sizeof out));
    EXPECT_STREQ(out, "DROP");
    EXPECT_TRUE(uci.get_name("tq_firewall", "@access[0]", "name", out, sizeof out));
    EXPECT_STREQ(out, "mac_");  // cut to the buffer
    EXPECT_FALSE(uci.get_name("tq_firewall", "@access[0]", "nosuch", out, sizeof out));
}

TEST(UciWrapper, RevertDropsStagedChangesAndResetGivesTheContextUp) {
    TestRoot root;
    write_firewall(root);
    {
        tq::Uci uci;
        ASSERT_EQ(uci.set("tq_firewall.@access[0].forward", "ACCEPT"), 0);
        ASSERT_EQ(uci.add_list("tq_firewall.@access[0].mac", "22:22:22:22:22:22"), 0);
        EXPECT_EQ(uci.get("tq_firewall.@access[0].forward", 16), "ACCEPT");
        EXPECT_EQ(uci.revert("tq_firewall"), 0);
        EXPECT_EQ(uci.get("tq_firewall.@access[0].forward", 16), "DROP");
        EXPECT_EQ(uci.values("tq_firewall.@access[0].mac")->size(), 2u);
        EXPECT_NE(uci.revert("nosuch"), 0);
    }
    // Nothing was left staged for another context either.
    EXPECT_EQ(tq::Uci().get("tq_firewall.@access[0].forward", 16), "DROP");

    tq::Uci uci;
    uci.reset();
    EXPECT_FALSE(uci);
    EXPECT_EQ(uci.get("tq_firewall.@access[0].forward", 16), "");
    EXPECT_EQ(uci.values("tq_firewall.@access[0].mac"), std::nullopt);
    EXPECT_NE(uci.revert("tq_firewall"), 0);
}
