// The access rules as the kernel's packet filter holds them, each test in a network namespace
// of its own: read back with iptables-legacy (a tool none of us wrote) and, for sizes and port
// ranges, through libiptc.
#include <dlfcn.h>
#include <sys/types.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libiptc/libiptc.h>
#include <linux/netfilter/x_tables.h>
#include <linux/netfilter/xt_mac.h>
#include <linux/netfilter/xt_tcpudp.h>

#include "accessctl.h"
#include "pf_support.hpp"
#include "rule_cases.hpp"

namespace fs = std::filesystem;
using namespace pf;

namespace {

// ---- entry layout as this host's headers give it ------------------------------------------
constexpr size_t xt_align(size_t size) {
    constexpr size_t a = alignof(struct _xt_align);
    return (size + a - 1) & ~(a - 1);
}
constexpr size_t kHeader = xt_align(sizeof(struct ipt_entry));
constexpr size_t kMatchHeader = xt_align(sizeof(struct xt_entry_match));
constexpr size_t kMac = kMatchHeader + xt_align(sizeof(struct xt_mac_info));
constexpr size_t kTcp = kMatchHeader + xt_align(sizeof(struct xt_tcp));
constexpr size_t kUdp = kMatchHeader + xt_align(sizeof(struct xt_udp));
constexpr size_t kTarget = xt_align(sizeof(struct xt_entry_target)) + xt_align(sizeof(int));

// The "-A" lines of `iptables-legacy -S`, in the tool's order (INPUT, FORWARD, OUTPUT).
std::vector<std::string> rules() {
    auto [out, rc] = run("iptables-legacy -w -S");
    EXPECT_EQ(rc, 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("-A ", 0) == 0) lines.push_back(line);
    return lines;
}

// Each entry through libiptc, e.g. "FORWARD proto=17 udp 0:65535 53:53", checking on the way
// that its pieces add up to its size and that the target sits last.
std::vector<std::string> entry_shapes() {
    std::vector<std::string> shapes;
    xtc_handle *h = iptc_init("filter");
    if (!h) {
        ADD_FAILURE() << "iptc_init: " << iptc_strerror(errno);
        return shapes;
    }
    for (const char *chain : {"INPUT", "FORWARD", "OUTPUT"}) {
        for (const ipt_entry *e = iptc_first_rule(chain, h); e; e = iptc_next_rule(e, h)) {
            std::string shape = std::string(chain) + " proto=" + std::to_string(e->ip.proto);
            size_t expected = kHeader + kTarget;
            for (size_t off = sizeof(ipt_entry); off < e->target_offset;) {
                auto *m = reinterpret_cast<const xt_entry_match *>(
                    reinterpret_cast<const unsigned char *>(e) + off);
                std::string name = m->u.user.name;
                shape += " " + name;
                if (name == "mac") expected += kMac;
                if (name == "tcp" || name == "udp") {
                    expected += name == "tcp" ? kTcp : kUdp;
                    // tcp and udp data begin with the same two port ranges.
                    auto *ports = reinterpret_cast<const xt_udp *>(m->data);
                    shape += " " + std::to_string(ports->spts[0]) + ":" +
                             std::to_string(ports->spts[1]) + " " + std::to_string(ports->dpts[0]) +
                             ":" + std::to_string(ports->dpts[1]);
                }
                if (m->u.match_size == 0) break;
                off += m->u.match_size;
            }
            EXPECT_EQ(e->next_offset, expected) << shape;
            EXPECT_EQ(e->target_offset, e->next_offset - kTarget) << shape;
            shapes.push_back(shape);
        }
    }
    iptc_free(h);
    return shapes;
}

// A fresh network namespace, a simulated root with tq_firewall, and a `fw3` stub on PATH that
// answers "fw3 zone NAME" from <root>/zones/NAME and logs its arguments to <root>/fw3.log.
class PacketFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string netns = enter_new_netns();
        if (!netns.empty()) FAIL() << netns;
        if (run("iptables-legacy -w -S").second != 0)
            FAIL() << "iptables-legacy is missing or cannot read the filter table (Debian package "
                      "iptables)";
        root_ = std::make_unique<TestRoot>("fw3");
        ASSERT_FALSE(root_->path().empty());
    }

    void config(const std::string &text) { root_->config(text); }
    void zone(const std::string &name, const std::string &devices) { root_->zone(name, devices); }
    std::string fw3_calls() { return root_->zone_calls(); }
    pid_t start_aclboot() { return pf::start_aclboot(); }
    const fs::path &root() const { return root_->path(); }

    std::unique_ptr<TestRoot> root_;
};

TEST_F(PacketFilter, RulesInstallAsTheTableOfCasesSays) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run("iptables-legacy -w -F").second, 0);
        fs::remove_all(root() / "zones");
        fs::remove(root() / "fw3.log");
        for (const auto &[name, devices] : c.zones) zone(name, devices);
        for (const auto &line : c.before) ASSERT_EQ(run("iptables-legacy -w " + line).second, 0);
        config(c.config);
        g_log.clear();

        EXPECT_EQ(tq_firewall_start(), 0);

        EXPECT_EQ(rules(), c.rules);
        std::vector<std::string> shapes = entry_shapes();
        if (!c.shapes.empty()) {
            EXPECT_EQ(shapes, c.shapes);
        }
        std::vector<std::string> warnings;
        for (const auto &[priority, text] : g_log) {
            EXPECT_EQ(priority, LOG_WARNING) << text;
            warnings.push_back(text);
        }
        EXPECT_EQ(warnings, c.warnings);
    }
    EXPECT_EQ(fw3_calls(), "");  // the last case: the bad zone name was never run
}

TEST_F(PacketFilter, TheBlockListAsksFw3ForBothZones) {
    zone("lan", "br-lan\n");
    zone("wan", "eth0.2\n");
    config(kMacBlock);
    EXPECT_EQ(tq_firewall_start(), 0);
    EXPECT_EQ(fw3_calls(), "zone lan\nzone wan\n");
    EXPECT_EQ(rules().size(), 8u);
}

TEST_F(PacketFilter, AZoneFw3CannotReportAddsNoInterface) {
    config("config access\n\toption src_network 'nosuch'\n\toption input 'DROP'\n");
    EXPECT_EQ(tq_firewall_start(), 0);
    EXPECT_EQ(fw3_calls(), "zone nosuch\n");
    EXPECT_TRUE(rules().empty());
}

// A section the kernel refuses is left out alone: the sections before and after it are
// installed, it is named with the reason on the output and in the system log, and the status
// is the error number. A rule refused on its own still ends the process at once.
TEST_F(PacketFilter, ABadSectionIsRefusedAloneAndTheOthersAreInstalled) {
    const std::vector<std::string> good = {
        "-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP",
        "-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 02:00:00:00:00:0a -j DROP"};
    for (const BadSection &c : bad_sections()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run("iptables-legacy -w -F").second, 0);
        config(std::string(kGoodBefore) + c.config + kGoodAfter +
               "config access\n\toption forward 'DROP'\n");
        const ChildRun load = in_child(root(), [] { tq_firewall_start(); });

        std::vector<std::string> log = c.warnings;
        log.push_back("@access[3] forward invalid");
        std::string out;
        if (!c.iptc_why.empty()) {
            out = "@access[1] refused: " + c.iptc_why + "\n";
            log.push_back("@access[1] refused: " + c.iptc_why);
        }
        EXPECT_EQ(load.out, out);
        EXPECT_EQ(load.status, c.iptc_status);
        EXPECT_EQ(load.log, log);
        // A section libiptc takes sits between the two good ones, below the later one.
        std::vector<std::string> installed = rules();
        if (c.iptc_why.empty() && installed.size() == 3) installed.erase(installed.begin() + 1);
        EXPECT_EQ(installed, good);
    }

    ASSERT_EQ(run("iptables-legacy -w -F").second, 0);
    const ChildRun single = in_child(root(), [] {
        access_rule rule{};
        std::strcpy(rule.in_iface, "br-lan");
        std::strcpy(rule.target, "NOSUCH");
        insert_access_ctrl(rule);
    });
    EXPECT_EQ(single.status, ENOENT);
    EXPECT_EQ(single.out, "Error commit: No chain/target/match by that name\n");
    EXPECT_TRUE(rules().empty());
}

TEST_F(PacketFilter, InsertingARuleWithoutInterfacesAnswersMinusOne) {
    access_rule rule{};
    std::strcpy(rule.mac, "00:11:22:33:44:55");
    std::strcpy(rule.target, "DROP");
    EXPECT_EQ(insert_access_ctrl(rule), -1);
    std::strcpy(rule.in_iface, "br-lan");
    EXPECT_EQ(insert_access_ctrl(rule), 0);
    EXPECT_EQ(insert_access_ctrl(rule), 0);
    EXPECT_EQ(rules(), std::vector<std::string>{
                           "-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP"});
}

TEST_F(PacketFilter, AclbootLoadsAtOnceWhenTheStateFileExistsAndNoLockFile) {
    config(kInputMacDrop);
    write_file(root() / "var/run/fw3.state", "");
    EXPECT_EQ(wait_exit(start_aclboot()), 0);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(PacketFilter, AclbootLoadsNothingWhileTheLockFileExistsAndLoadsOnceItIsGone) {
    config(kInputMacDrop);
    write_file(root() / "var/run/fw3.state", "");
    write_file(root() / "var/run/fw3.lock", "");
    pid_t pid = start_aclboot();
    settle();
    EXPECT_TRUE(still_running(pid));
    EXPECT_TRUE(rules().empty());
    fs::remove(root() / "var/run/fw3.lock");
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(PacketFilter, AclbootWaitsForTheStateFile) {
    config(kInputMacDrop);
    pid_t pid = start_aclboot();
    settle();
    EXPECT_TRUE(still_running(pid));
    EXPECT_TRUE(rules().empty());
    write_file(root() / "var/run/fw3.state", "");
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(PacketFilter, AclbootWithAnEmptyOrMissingPackageEndsWithStatusZeroAndNoEntries) {
    write_file(root() / "var/run/fw3.state", "");
    EXPECT_EQ(wait_exit(start_aclboot()), 0);
    config("");
    EXPECT_EQ(wait_exit(start_aclboot()), 0);
    EXPECT_TRUE(rules().empty());
}

// No namespace needed below.

TEST(AccessctlText, TheTextLowerCaserChangesOnlyCapitalsAndStopsAt1023Characters) {
    char out[2048];
    accessctl_tolower("00:1A:zz:FF:-@[", out);
    EXPECT_STREQ(out, "00:1a:zz:ff:-@[");
    std::string big(1500, 'Q');
    accessctl_tolower(big.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(1023, 'q'));
}

TEST(AccessctlText, LoadingTheLibraryLeavesTheCharacterTolowerAlone) {
    using CharFn = int (*)(int);
    auto fn = reinterpret_cast<CharFn>(dlsym(RTLD_DEFAULT, "tolower"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn('A'), 'a');
    void *lib = dlopen("libaccessctl.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << "the test links libaccessctl";
    EXPECT_NE(dlsym(lib, "accessctl_tolower"), nullptr);
    dlclose(lib);
}

}  // namespace
