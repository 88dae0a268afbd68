// guci2_*: what zero and non-zero mean for each function, and the cut of out buffers.
#include <cstring>

#include "tqutil.h"
#include "uci.h"
#include "uci_test_util.hpp"

namespace {

class Guci : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        install("network");
        install("firewall");
        write_file(config("tq_firewall"),
                   "config access\n\toption name 'mac_block'\n\tlist mac 'aa:bb:cc:dd:ee:ff'\n"
                   "\tlist mac '11:22:33:44:55:66'\n\toption forward 'DROP'\n\n"
                   "config access\n\toption name 'second'\n\toption dest_port '80'\n");
        ctx_ = guci2_init();
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override {
        guci2_free(ctx_);
        RootTest::TearDown();
    }
    uci_context *ctx_ = nullptr;
};

TEST_F(Guci, GetGivesZeroAndTheValueOrNonZeroAndLeavesOutAlone) {
    char out[64];
    EXPECT_EQ(guci2_get(ctx_, "network.lan.ipaddr", out, sizeof out), 0);
    EXPECT_STREQ(out, "192.168.1.1");
    EXPECT_EQ(guci2_get(ctx_, "firewall.@zone[1].network", out, sizeof out), 0);
    EXPECT_STREQ(out, "wan wan6");
    EXPECT_EQ(guci2_get(ctx_, "network.lan", out, sizeof out), 0);
    EXPECT_STREQ(out, "interface");
    for (const char *missing : {"network.lan.nosuch", "network.nosuch.x", "nosuch.a.b", "network",
                                "network.lan.ipaddr=1", "bad..key", ""}) {
        SCOPED_TRACE(missing);
        std::strcpy(out, "untouched");
        EXPECT_NE(guci2_get(ctx_, missing, out, sizeof out), 0);
        EXPECT_STREQ(out, "untouched");
    }
    EXPECT_NE(guci2_get(nullptr, "network.lan.ipaddr", out, sizeof out), 0);
    EXPECT_NE(guci2_get(ctx_, nullptr, out, sizeof out), 0);
    // A value longer than the buffer is cut, never written past.
    char small[6];
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(guci2_get(ctx_, "network.lan.ipaddr", small, 5), 0);
    EXPECT_STREQ(small, "192.");
    EXPECT_EQ(small[5], 'X');
}

TEST_F(Guci, SetDeleteAndListsStayPendingUntilCommit) {
    char out[64];
    EXPECT_EQ(guci2_set(ctx_, "network.lan.ipaddr", "10.7.7.1"), 0);
    EXPECT_EQ(guci2_set(ctx_, "network.guest", "interface"), 0);  // two parts: a section
    EXPECT_EQ(guci2_set(ctx_, "network.guest.proto", "static"), 0);
    EXPECT_NE(guci2_set(ctx_, "network.nosuch.proto", "static"), 0);
    EXPECT_NE(guci2_set(ctx_, "network.lan.ipaddr", nullptr), 0);
    EXPECT_NE(guci2_set(ctx_, "network", "x"), 0);
    EXPECT_NE(guci2_set(ctx_, "network.bad-name", "interface"), 0);
    EXPECT_EQ(guci2_add_list(ctx_, "network.guest.dns", "1.1.1.1"), 0);
    EXPECT_EQ(guci2_add_list(ctx_, "network.guest.dns", "8.8.8.8"), 0);
    EXPECT_NE(guci2_add_list(ctx_, "network.nosuch.dns", "1.1.1.1"), 0);
    EXPECT_EQ(guci2_delete_list_value(ctx_, "network.guest.dns", "1.1.1.1"), 0);
    EXPECT_NE(guci2_delete_list_value(ctx_, "network.guest.nosuch", "1.1.1.1"), 0);
    EXPECT_EQ(guci2_delete(ctx_, "network.wan6"), 0);
    EXPECT_NE(guci2_delete(ctx_, "network.wan6"), 0);
    EXPECT_EQ(guci2_delete(ctx_, "network.lan.netmask"), 0);

    // Another context (as another request would) sees all of it before the commit.
    uci_context *other = guci2_init();
    EXPECT_EQ(guci2_get(other, "network.lan.ipaddr", out, sizeof out), 0);
    EXPECT_STREQ(out, "10.7.7.1");
    EXPECT_EQ(guci2_get(other, "network.guest.dns", out, sizeof out), 0);
    EXPECT_STREQ(out, "8.8.8.8");
    EXPECT_NE(guci2_get(other, "network.wan6.proto", out, sizeof out), 0);
    EXPECT_NE(guci2_get(other, "network.lan.netmask", out, sizeof out), 0);
    guci2_free(other);
    EXPECT_EQ(read_file(config("network")).find("10.7.7.1"), std::string::npos);

    EXPECT_EQ(guci2_commit(ctx_, "network"), 0);
    EXPECT_NE(guci2_commit(ctx_, "nosuchpackage"), 0);
    EXPECT_NE(read_file(config("network")).find("option ipaddr '10.7.7.1'"), std::string::npos);
    // Nothing stays pending (the device's library empties the change file, ours removes it).
    EXPECT_TRUE(!fs::exists(changes("network")) || read_file(changes("network")).empty());
    // The context goes on working on the committed state.
    EXPECT_EQ(guci2_get(ctx_, "network.guest.proto", out, sizeof out), 0);
    EXPECT_STREQ(out, "static");
}

TEST_F(Guci, FindListMemberIsNonZeroOnlyWhenListed) {
    EXPECT_NE(guci2_find_list_member(ctx_, "firewall.@zone[1].network", "wan6"), 0);
    EXPECT_NE(guci2_find_list_member(ctx_, "firewall.@zone[0].network", "lan"), 0);  // text
    EXPECT_EQ(guci2_find_list_member(ctx_, "firewall.@zone[1].network", "wan 6"), 0);
    EXPECT_EQ(guci2_find_list_member(ctx_, "firewall.@zone[1].network", "lan"), 0);
    EXPECT_EQ(guci2_find_list_member(ctx_, "firewall.@zone[1].nosuch", "lan"), 0);
    EXPECT_EQ(guci2_find_list_member(ctx_, "nosuch.a.b", "lan"), 0);
}

TEST_F(Guci, TypedSectionsAreCountedNamedAndIndexed) {
    EXPECT_EQ(guci2_section_count(ctx_, "tq_firewall.@access"), 2);
    EXPECT_EQ(guci2_section_count(ctx_, "firewall.@zone"), 2);
    EXPECT_EQ(guci2_section_count(ctx_, "firewall.@nosuch"), 0);
    EXPECT_EQ(guci2_section_count(ctx_, "nosuch.@zone"), 0);
    EXPECT_EQ(guci2_section_count(ctx_, "firewall.zone"), 0);

    char out[32];
    EXPECT_EQ(guci2_section_name(ctx_, "network.@interface", 1, out, sizeof out), 0);
    EXPECT_STREQ(out, "lan");
    EXPECT_EQ(guci2_section_name(ctx_, "firewall.@zone", 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "cfg02dc81");
    EXPECT_EQ(guci2_section_name(ctx_, "firewall.@zone", -1, out, sizeof out), 0);
    EXPECT_STREQ(out, "cfg03dc81");
    EXPECT_NE(guci2_section_name(ctx_, "firewall.@zone", 2, out, sizeof out), 0);

    EXPECT_EQ(guci2_get_idx(ctx_, "firewall.@zone", 1, "name", out, sizeof out), 0);
    EXPECT_STREQ(out, "wan");
    std::strcpy(out, "stale");
    EXPECT_NE(guci2_get_idx(ctx_, "firewall.@zone", 1, "nosuch", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "stale");
    EXPECT_NE(guci2_get_idx(ctx_, "firewall.@zone", 7, "name", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(guci2_set_idx(ctx_, "firewall.@zone", 1, "input", "DROP"), 0);
    EXPECT_NE(guci2_set_idx(ctx_, "firewall.@zone", 7, "input", "DROP"), 0);
    EXPECT_EQ(guci2_get_idx(ctx_, "firewall.@zone", -1, "input", out, sizeof out), 0);
    EXPECT_STREQ(out, "DROP");
}

TEST_F(Guci, FindSectionNamesTheFirstMatchOrNothing) {
    const char *wan = guci2_find_section(ctx_, "firewall.@zone.name", "wan");
    ASSERT_NE(wan, nullptr);
    EXPECT_STREQ(wan, "cfg03dc81");
    const char *block = guci2_find_section(ctx_, "tq_firewall.@access.name", "mac_block");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "cfg01ea17");
    EXPECT_EQ(guci2_find_section(ctx_, "firewall.@zone.name", "dmz"), nullptr);
    EXPECT_EQ(guci2_find_section(ctx_, "firewall.@zone.nosuch", "wan"), nullptr);
    EXPECT_EQ(guci2_find_section(ctx_, "firewall.zone.name", "wan"), nullptr);
    EXPECT_EQ(guci2_find_section(ctx_, "nosuch.@zone.name", "wan"), nullptr);
}

TEST_F(Guci, GetNameReadsAnOptionOfAnExtendedSection) {
    char out[200];
    EXPECT_EQ(guci2_get_name(ctx_, "tq_firewall", "@access[0]", "forward", out, sizeof out), 0);
    EXPECT_STREQ(out, "DROP");
    EXPECT_EQ(guci2_get_name(ctx_, "tq_firewall", "@access[0]", "mac", out, sizeof out), 0);
    EXPECT_STREQ(out, "aa:bb:cc:dd:ee:ff 11:22:33:44:55:66");
    EXPECT_EQ(guci2_get_name(ctx_, "tq_firewall", "@access[1]", "dest_port", out, sizeof out), 0);
    EXPECT_STREQ(out, "80");
    EXPECT_NE(guci2_get_name(ctx_, "tq_firewall", "@access[1]", "mac", out, sizeof out), 0);
    EXPECT_NE(guci2_get_name(ctx_, "tq_firewall", "@access[2]", "name", out, sizeof out), 0);
    EXPECT_NE(guci2_get_name(ctx_, "tq_firewall", nullptr, "name", out, sizeof out), 0);

    // What the rule loader does next: the raw lookup of the same option.
    char key[100];
    std::snprintf(key, sizeof key, "tq_firewall.%s.mac", "@access[0]");
    uci_ptr ptr;
    ASSERT_EQ(uci_lookup_ptr(ctx_, &ptr, key, true), UCI_OK);
    ASSERT_TRUE(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE);
    ASSERT_EQ(ptr.o->type, UCI_TYPE_LIST);
    std::string items;
    uci_element *e;
    uci_foreach_element(&ptr.o->v.list, e) items += std::string(e->name) + ";";
    EXPECT_EQ(items, "aa:bb:cc:dd:ee:ff;11:22:33:44:55:66;");
}

}  // namespace

namespace {

TEST_F(Guci, AValueTheOptionHasAlreadyStagesNothingAndItsCommitWritesNoFile) {
    const auto stamp = fs::last_write_time(config("network"));
    const std::string text = read_file(config("network"));
    unsigned long commits = guci2_commits_written();
    EXPECT_EQ(guci2_set(ctx_, "network.lan.ipaddr", "192.168.1.1"), 0);
    EXPECT_EQ(guci2_set(ctx_, "network.lan", "interface"), 0);  // the section's own type
    EXPECT_FALSE(fs::exists(changes("network")) && fs::file_size(changes("network")) > 0);
    EXPECT_EQ(guci2_commit(ctx_, "network"), 0);
    EXPECT_EQ(guci2_commits_written(), commits);
    EXPECT_EQ(fs::last_write_time(config("network")), stamp);
    EXPECT_EQ(read_file(config("network")), text);
    // A different value, and an empty one (which deletes), are changes.
    for (const char *value : {"10.0.0.1", ""}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(guci2_set(ctx_, "network.lan.ipaddr", value), 0);
        EXPECT_EQ(guci2_commit(ctx_, "network"), 0);
        EXPECT_EQ(guci2_commits_written(), ++commits);
    }
    char out[64];
    EXPECT_NE(guci2_get(ctx_, "network.lan.ipaddr", out, sizeof out), 0);
}

}  // namespace
