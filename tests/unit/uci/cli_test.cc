// The uci command: output formats and exit codes as OpenWrt's.
#include "uci_test_util.hpp"

namespace {

const char kTiny[] =
    "# hand-written\n"
    "config t 'one'\n"
    "\toption a x\n"
    "\tlist l p\n"
    "\tlist l 'q'\n"
    "\n"
    "config t\n"
    "\toption b \"y\"\n"
    "config u\n";

class UciCommand : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        install("network");
        install("firewall");
        install("tricky/quoting", "quoting");
        write_file(config("tiny"), kTiny);
    }
};

struct Case {
    std::vector<std::string> args;
    const char *out;
    const char *err;
    int status;
};

TEST_F(UciCommand, ReadingCommandsPrintAndExitAsOpenWrts) {
    const Case cases[] = {
        {{"get", "network.lan.ipaddr"}, "192.168.1.1\n", "", 0},
        {{"get", "firewall.@zone[1].network"}, "wan wan6\n", "", 0},
        {{"get", "firewall.@zone[-1].name"}, "wan\n", "", 0},
        {{"get", "network.lan"}, "interface\n", "", 0},
        {{"get", "quoting.quotes.ssid"}, "Bob's \"Home\" Wi-Fi\n", "", 0},
        {{"get", "network.lan.nosuch"}, "", "uci: Entry not found\n", 1},
        {{"get", "network.@interface[42]"}, "", "uci: Entry not found\n", 1},
        {{"get", "nosuchpackage.a.b"}, "", "uci: Entry not found\n", 1},
        {{"-q", "get", "network.lan.nosuch"}, "", "", 1},
        {{"get", "network.lan..x"}, "", "uci: Parse error\n", 1},
        {{"-d", ",", "get", "tiny.one.l"}, "p,q\n", "", 0},
        {{"show", "tiny"},
         "tiny.one=t\ntiny.one.a='x'\ntiny.one.l='p' 'q'\ntiny.@t[1]=t\ntiny.@t[1].b='y'\n"
         "tiny.@u[0]=u\n",
         "",
         0},
        {{"-X", "show", "tiny"},
         "tiny.one=t\ntiny.one.a='x'\ntiny.one.l='p' 'q'\ntiny.cfg02b619=t\n"
         "tiny.cfg02b619.b='y'\ntiny.cfg03b61a=u\n",
         "",
         0},
        // Only a whole package is shown with @type[i] names.
        {{"-n", "show", "tiny.@t[1]"}, "tiny.cfg02b619=t\ntiny.cfg02b619.b='y'\n", "", 0},
        {{"show", "tiny.@t[1]"}, "tiny.cfg02b619=t\ntiny.cfg02b619.b='y'\n", "", 0},
        {{"show", "firewall.@zone[1].network"}, "firewall.cfg03dc81.network='wan' 'wan6'\n", "", 0},
        {{"show", "quoting.quotes.apostrophe"}, "quoting.quotes.apostrophe='it'\\''s'\n", "", 0},
        {{"show", "network.nosuch"}, "", "uci: Entry not found\n", 1},
        {{"export", "tiny"},
         "package tiny\n\nconfig t 'one'\n\toption a 'x'\n\tlist l 'p'\n\tlist l 'q'\n\n"
         "config t\n\toption b 'y'\n\nconfig u\n\n",
         "",
         0},
        {{"changes"}, "", "", 0},
        {{"set", "network.lan.ipaddr"}, "", "uci: Invalid argument\n", 1},
        {{"set", "network.nosuch.opt=1"}, "", "uci: Invalid argument\n", 1},
        {{"delete", "network.lan.nosuch"}, "", "uci: Entry not found\n", 1},
        // A value names a list item by its index; anything else fails without a word.
        {{"delete", "firewall.@zone[1].network=wan"}, "", "", 1},
        {{"rename", "network.nosuch=x"}, "", "uci: Entry not found\n", 1},
        // add exits with the library's error number.
        {{"add", "nosuchpackage", "rule"}, "", "uci: Entry not found\n", 3},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result r = run_uci(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    Result usage = run_uci({});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.err.rfind("Usage: uci", 0), 0u);
    EXPECT_EQ(run_uci({"frobnicate", "x"}).status, 255);
}

TEST_F(UciCommand, ChangesAreListedThenCommittedInOpenWrtsLayout) {
    const std::vector<std::vector<std::string>> edits = {
        {"set", "tiny.one.a=it's"},   {"add_list", "tiny.one.l=r"}, {"del_list", "tiny.one.l=p"},
        {"rename", "tiny.one=first"}, {"delete", "tiny.@t[1].b"},
    };
    for (const auto &e : edits) {
        Result r = run_uci(e);
        EXPECT_EQ(r.status, 0) << e[0] << r.err;
        EXPECT_EQ(r.out, "");
    }
    Result add = run_uci({"add", "tiny", "v"});
    EXPECT_EQ(add.status, 0);
    EXPECT_EQ(add.out, "cfg04b61b\n");
    EXPECT_EQ(run_uci({"set", "tiny.@v[0].c=z"}).status, 0);

    Result changes = run_uci({"changes"});
    EXPECT_EQ(changes.status, 0);
    EXPECT_EQ(changes.out,
              "tiny.one.a='it'\\''s'\n"
              "tiny.one.l+='r'\n"
              "tiny.one.l-='p'\n"
              "tiny.one='first'\n"
              "-tiny.cfg02b619.b\n"
              "tiny.cfg04b61b='v'\n"
              "tiny.cfg04b61b.c='z'\n");
    EXPECT_EQ(run_uci({"changes", "tiny"}).out, changes.out);
    EXPECT_EQ(run_uci({"get", "tiny.first.l"}).out, "q r\n");
    EXPECT_EQ(read_file(config("tiny")), kTiny);

    Result commit = run_uci({"commit"});
    EXPECT_EQ(commit.status, 0) << commit.err;
    EXPECT_EQ(read_file(config("tiny")),
              "\nconfig t 'first'\n\toption a 'it'\\''s'\n\tlist l 'q'\n\tlist l 'r'\n\n"
              "config t\n\nconfig u\n\nconfig v\n\toption c 'z'\n\n");
    EXPECT_EQ(run_uci({"changes"}).out, "");
    EXPECT_EQ(run_uci({"show", "tiny.@v[0]"}).out, "tiny.cfg04b61b=v\ntiny.cfg04b61b.c='z'\n");
}

TEST_F(UciCommand, RevertDropsPendingChangesOfThePackage) {
    ASSERT_EQ(run_uci({"set", "network.lan.ipaddr=10.9.9.9"}).status, 0);
    ASSERT_EQ(run_uci({"set", "firewall.@zone[0].input=DROP"}).status, 0);
    EXPECT_EQ(run_uci({"get", "network.lan.ipaddr"}).out, "10.9.9.9\n");
    EXPECT_EQ(run_uci({"revert", "network"}).status, 0);
    EXPECT_EQ(run_uci({"get", "network.lan.ipaddr"}).out, "192.168.1.1\n");
    EXPECT_EQ(run_uci({"changes"}).out, "firewall.cfg02dc81.input='DROP'\n");
}

TEST_F(UciCommand, ConfdirAndSavedirOptionsAreHonoured) {
    fs::path other = root_ / "other";
    write_file(other / "pkg", "config s 'x'\n\toption o 1\n");
    fs::path save = root_ / "save";
    EXPECT_EQ(run_uci({"-c", other.string(), "-P", save.string(), "set", "pkg.x.o=2"}).status, 0);
    EXPECT_TRUE(fs::exists(save / "pkg"));
    EXPECT_EQ(run_uci({"-c", other.string(), "get", "pkg.x.o"}).out, "1\n");
    EXPECT_EQ(run_uci({"-c", other.string(), "-P", save.string(), "get", "pkg.x.o"}).out, "2\n");
    EXPECT_EQ(run_uci({"-c", other.string(), "-p", save.string(), "get", "pkg.x.o"}).out, "2\n");
    // -P stages only: its commit leaves the file and the change as they were; -t commits.
    EXPECT_EQ(run_uci({"-c", other.string(), "-P", save.string(), "commit", "pkg"}).status, 0);
    EXPECT_EQ(read_file(other / "pkg"), "config s 'x'\n\toption o 1\n");
    EXPECT_EQ(run_uci({"-c", other.string(), "-P", save.string(), "changes"}).out, "pkg.x.o='2'\n");
    EXPECT_EQ(run_uci({"-c", other.string(), "-t", save.string(), "commit", "pkg"}).status, 0);
    EXPECT_EQ(read_file(other / "pkg"), "\nconfig s 'x'\n\toption o '2'\n\n");
    EXPECT_EQ(run_uci({"-c", other.string(), "-t", save.string(), "changes"}).out, "");
}

// "-p /tmp/.uci -P NEWDIR": the default save directory named twice (by -p, and as the save
// directory that -P replaces) is read once, so that a list item staged there is added once.
TEST_F(UciCommand, ADirectoryNamedAgainByPAndPIsReadOnce) {
    fs::path other = root_ / "other";
    write_file(other / "pkg", "config s 'x'\n\tlist l 'a'\n");
    fs::path save = root_ / "save", fresh = root_ / "fresh";
    ASSERT_EQ(run_uci({"-c", other.string(), "-t", save.string(), "add_list", "pkg.x.l=b"}).status,
              0);
    for (const std::vector<std::string> &names :
         {std::vector<std::string>{"-t", save.string(), "-p", save.string(), "-P", fresh.string()},
          {"-t", save.string(), "-P", fresh.string(), "-p", save.string()},
          {"-p", save.string(), "-p", save.string(), "-t", save.string()}}) {
        std::vector<std::string> args = {"-c", other.string()};
        args.insert(args.end(), names.begin(), names.end());
        args.insert(args.end(), {"get", "pkg.x.l"});
        EXPECT_EQ(run_uci(args).out, "a b\n") << names[names.size() - 1];
    }
}

TEST_F(UciCommand, ABrokenFileIsReportedWithItsPlace) {
    write_file(config("broken"), "config t 'x'\n\toption a 'open\n");
    Result r = run_uci({"show", "broken"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uci: Parse error (unterminated ') at line 2, byte 11\n");
    // Every package: the broken one is reported, the others are still shown.
    Result all = run_uci({"show"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("network.lan.ipaddr='192.168.1.1'\n"), std::string::npos);
    EXPECT_EQ(all.err, r.err);
    // Lenient mode still refuses to guess inside an unterminated quote, but keeps the rest.
    Result lenient = run_uci({"-S", "get", "broken.x"});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.out, "t\n");
}

}  // namespace
