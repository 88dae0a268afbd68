// Our `uci` command held against the device's on the same files: the same answers, exit
// codes and files, and changes staged by either are shown and committed by the other.
#include <map>

#include "uci_test_util.hpp"

namespace {

struct Step {
    std::vector<std::string> args;
    std::string input;
};

class Cross : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        prepare();
    }
    // Three roots with the same packages and nothing staged.
    void prepare() {
        for (const char *side : {"ours", "real", "third"}) {
            fs::remove_all(root_ / side);
            fs::create_directories(root_ / side / "etc/config");
            fs::create_directories(root_ / side / "tmp");
            for (const char *pkg : {"network", "firewall", "dhcp"}) {
                fs::path to = root_ / side / "etc/config" / pkg;
                fs::copy_file(kFixtures / pkg, to);
                fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
            }
        }
    }

    Result run(const std::string &side, bool real, const std::vector<std::string> &args,
               const std::string &input = "") {
        std::vector<std::string> argv = {real ? TQ_REAL_UCI_BIN : TQ_UCI_BIN, "-c",
                                         (root_ / side / "etc/config").string(), "-t",
                                         (root_ / side / "tmp/.uci").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = run_target_program(argv, input);
        // Messages begin with the program's name as it was called.
        for (std::size_t at; (at = r.err.find(argv[0])) != std::string::npos;)
            r.err.replace(at, argv[0].size(), "uci");
        return r;
    }

    // One step on both sides, answers and files compared. A first word "@p" stands for
    // "-p <the side's save dir>", "@P" for "-P <another dir of the side>".
    void expect_alike(const Step &step) {
        SCOPED_TRACE(step.args.back());
        auto on = [&](const std::string &side, bool real) {
            std::vector<std::string> args = step.args;
            if (args[0] == "@p" || args[0] == "@P") {
                const bool search = args[0] == "@p";
                args[0] = (root_ / side / (search ? "tmp/.uci" : "tmp/other")).string();
                args.insert(args.begin(), search ? "-p" : "-P");
            }
            return run(side, real, args, step.input);
        };
        Result ours = on("ours", false), real = on("real", true);
        EXPECT_EQ(ours.out, real.out);
        EXPECT_EQ(ours.err, real.err);
        EXPECT_EQ(ours.status, real.status);
        EXPECT_EQ(files("ours"), files("real"));
    }

    // Every file under a side's root: package files and change files.
    std::map<std::string, std::string> files(const std::string &side) {
        std::map<std::string, std::string> out;
        for (auto &e : fs::recursive_directory_iterator(root_ / side)) {
            if (!e.is_regular_file()) continue;
            std::string name = e.path().filename().string();
            if (name.size() > 5 && name.substr(name.size() - 5) == ".lock") continue;
            if (name.empty() || (name[0] == '.' && name.find(".commit") != std::string::npos))
                continue;
            // The device's commit empties a change file, ours removes it.
            std::string text = read_file(e.path());
            if (text.empty() && e.path().parent_path().filename() == ".uci") continue;
            out[fs::relative(e.path(), root_ / side).string()] = text;
        }
        return out;
    }
};

// Changes of every kind, as scripts and the web interface make them.
const std::vector<Step> kStaging = {
    {{"set", "network.lan.ipaddr=10.0.0.1"}, ""},
    {{"set", "network.guest=interface"}, ""},
    {{"set", "network.guest.proto=static"}, ""},
    {{"add_list", "network.guest.dns=1.1.1.1"}, ""},
    {{"add_list", "network.guest.dns=8.8.8.8 x"}, ""},
    {{"add_list", "network.guest.dns=9.9.9.9"}, ""},
    {{"del_list", "network.guest.dns=1.1.1.1"}, ""},
    {{"delete", "network.guest.dns=1"}, ""},
    {{"add", "network", "route"}, ""},
    {{"set", "network.@route[-1].target=10.9.0.0"}, ""},
    {{"rename", "network.wan6=six"}, ""},
    {{"rename", "network.lan.netmask=mask"}, ""},
    {{"delete", "network.six.proto"}, ""},
    {{"delete", "network.loopback"}, ""},
    {{"reorder", "network.guest=0"}, ""},
    {{"set", "firewall.@zone[1].input=DROP"}, ""},
    {{"add_list", "firewall.@zone[0].network=guest"}, ""},
    {{"set", "dhcp.lan.leasetime=it's 1h"}, ""},
};

TEST_F(Cross, EveryCommandAnswersAndWritesAsTheDevicesDoes) {
    std::vector<Step> steps = kStaging;
    const std::vector<Step> more = {
        {{"get", "network.guest.dns"}, ""},
        {{"-d", ",", "get", "network.guest.dns"}, ""},
        {{"get", "network.lan.nosuch"}, ""},
        {{"get", "network.nosuch"}, ""},
        {{"get", "nosuch.a.b"}, ""},
        {{"get", "network.lan.ipaddr=1"}, ""},
        {{"get", "network"}, ""},
        {{"-q", "get", "network.lan.nosuch"}, ""},
        {{"show", "network.guest"}, ""},
        {{"show", "firewall.@zone[1]"}, ""},
        {{"show", "network.nosuch"}, ""},
        {{"show", "network"}, ""},
        {{"-X", "show", "firewall"}, ""},
        {{"changes"}, ""},
        {{"changes", "network"}, ""},
        {{"set", "network.nosuch.proto=static"}, ""},
        {{"set", "network.bad-name=interface"}, ""},
        {{"delete", "network.nosuch"}, ""},
        {{"delete", "network.lan.ipaddr=x"}, ""},
        {{"rename", "network.nosuch=x"}, ""},
        {{"add", "nosuch", "route"}, ""},
        {{"reorder", "network.nosuch=1"}, ""},
        {{"revert", "network.nosuch"}, ""},
        {{"GET", "network.lan.proto"}, ""},
        {{"frob"}, ""},
        {{"help"}, ""},
        {{}, ""},
        {{"-P", "/nonexistent", "commit", "network"}, ""},
        {{"commit", "network"}, ""},
        {{"changes"}, ""},
        {{"export", "network"}, ""},
        {{"-N", "export", "firewall"}, ""},
        {{"-q", "batch"},
         "set dhcp.lan.start=50\n"
         "add_list dhcp.lan.dhcp_option='6,1.1.1.1'\n"
         "# a comment\n"
         "\n"
         "get dhcp.lan.start\n"
         "bogus a b\n"
         "set dhcp.lan.limit=10 extra words here\n"
         "commit dhcp\n"
         "exit\n"
         "set dhcp.lan.limit=1\n"},
        {{"batch"}, "get dhcp.lan.nosuch\nfrob\nshow dhcp.lan.start\n"},
        {{"changes"}, ""},
        {{"import", "imported"},
         "config thing 'one'\n\toption a 'b'\n\tlist l x\n\nconfig other\n"},
        {{"show", "imported"}, ""},
        {{"import"}, "package second\nconfig t 'x'\n\toption y 'z'\n"},
        {{"export", "second"}, ""},
        {{"commit"}, ""},
    };
    steps.insert(steps.end(), more.begin(), more.end());
    for (const Step &step : steps) {
        std::string joined;
        for (const auto &a : step.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result ours = run("ours", false, step.args, step.input);
        Result real = run("real", true, step.args, step.input);
        EXPECT_EQ(ours.out, real.out);
        EXPECT_EQ(ours.err, real.err);
        EXPECT_EQ(ours.status, real.status);
        EXPECT_EQ(files("ours"), files("real"));
    }
}

// What one command stages, the other shows and commits; the file is the one the stager's
// own commit writes.
TEST_F(Cross, ChangesStagedByOneAreShownAndCommittedByTheOther) {
    for (bool ours_stage : {true, false}) {
        SCOPED_TRACE(ours_stage ? "ours stages, the device's commits"
                                : "the device's stages, ours commits");
        prepare();
        for (const Step &step : kStaging) {
            ASSERT_EQ(run("ours", !ours_stage, step.args).status, 0) << step.args[0];
            ASSERT_EQ(run("third", !ours_stage, step.args).status, 0) << step.args[0];
        }
        Result own_changes = run("ours", !ours_stage, {"changes"});
        Result own_show = run("ours", !ours_stage, {"show"});
        EXPECT_EQ(run("ours", ours_stage, {"changes"}).out, own_changes.out);
        EXPECT_EQ(run("ours", ours_stage, {"show"}).out, own_show.out);
        EXPECT_EQ(run("ours", ours_stage, {"get", "network.guest.dns"}).out, "'8.8.8.8 x'\n");
        ASSERT_EQ(run("ours", ours_stage, {"commit"}).status, 0);
        ASSERT_EQ(run("third", !ours_stage, {"commit"}).status, 0);
        for (const char *pkg : {"network", "firewall", "dhcp"})
            EXPECT_EQ(read_file(root_ / "ours/etc/config" / pkg),
                      read_file(root_ / "third/etc/config" / pkg))
                << pkg;
        EXPECT_EQ(run("ours", !ours_stage, {"changes"}).out, "");
        EXPECT_EQ(run("ours", !ours_stage, {"show"}).out, run("third", !ours_stage, {"show"}).out);
    }
}

// Each side's save directory named again as a search directory (-p): its changes count
// once, in what is shown and in what a commit writes.
TEST_F(Cross, ASearchDirectoryThatIsTheSaveDirectoryCountsOnce) {
    const std::vector<Step> steps = {
        {{"set", "network.t=sec"}, ""},      {{"add_list", "network.t.l=a"}, ""},
        {{"add_list", "network.t.l=b"}, ""}, {{"@p", "changes"}, ""},
        {{"@p", "show", "network.t"}, ""},   {{"@p", "commit", "network"}, ""},
        {{"show", "network.t"}, ""},
    };
    for (const Step &step : steps) expect_alike(step);
}

// Lists emptied by del_list, list values that hold line ends, and lists staged into a
// save directory of -P's: shown, committed and written as the device does.
TEST_F(Cross, ListsEmptiedOrHoldingLineEndsOrStagedUnderPAreAsTheDevicesLists) {
    const std::vector<Step> steps = {
        {{"add_list", "network.lan.dns=1.1.1.1"}, ""},
        {{"del_list", "network.lan.dns=1.1.1.1"}, ""},
        {{"changes"}, ""},
        {{"show", "network.lan"}, ""},
        {{"add_list", "network.lan.note=two\nlines"}, ""},
        {{"add_list", "network.lan.note=ends\n"}, ""},
        {{"show", "network.lan.note"}, ""},
        {{"@P", "add_list", "dhcp.lan.dhcp_option=6,1.1.1.1"}, ""},
        {{"@P", "add_list", "dhcp.lan.dhcp_option=3,10.0.0.1"}, ""},
        {{"@P", "changes"}, ""},
        {{"@P", "commit", "dhcp"}, ""},
        {{"commit", "network"}, ""},
        {{"show", "network.lan"}, ""},
        {{"show", "dhcp.lan"}, ""},
    };
    for (const Step &step : steps) expect_alike(step);
}

// A revert that leaves nothing staged keeps the package's change file, empty; later
// changes go on from there.
TEST_F(Cross, RevertingTheLastChangeLeavesAnEmptyChangeFile) {
    const std::vector<Step> steps = {
        {{"set", "network.lan.ipaddr=10.0.0.1"}, ""},
        {{"revert", "network.lan.ipaddr"}, ""},
        {{"changes"}, ""},
        {{"set", "dhcp.lan.start=50"}, ""},
        {{"revert", "dhcp"}, ""},
        {{"add_list", "network.lan.dns=1.1.1.1"}, ""},
        {{"del_list", "network.lan.dns=1.1.1.1"}, ""},
        {{"changes"}, ""},
        {{"commit", "network"}, ""},
    };
    for (const Step &step : steps) {
        expect_alike(step);
        if (step.args[0] == "commit") continue;  // a commit's own emptied file is known apart
        for (const char *pkg : {"network", "dhcp"})
            EXPECT_EQ(fs::exists(root_ / "ours/tmp/.uci" / pkg),
                      fs::exists(root_ / "real/tmp/.uci" / pkg))
                << pkg;
    }
}

}  // namespace
