// The access rules as the kernel's packet filter holds them, each test in a network namespace
// of its own: read back with iptables-legacy (a tool none of us wrote) and, for sizes and port
// ranges, through libiptc.
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libiptc/libiptc.h>
#include <linux/netfilter/x_tables.h>
#include <linux/netfilter/xt_mac.h>
#include <linux/netfilter/xt_tcpudp.h>

#include "accessctl.h"

extern char **environ;
namespace fs = std::filesystem;

// ---- syslog as the library writes it ------------------------------------------------------
// Defined here, these take the place of the C library's for libaccessctl in this process.
namespace {
std::vector<std::pair<int, std::string>> g_log;

void record(int priority, const char *format, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    g_log.emplace_back(priority & LOG_PRIMASK, text);
}
}  // namespace

extern "C" void syslog(int priority, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record(priority, format, ap);
    va_end(ap);
}

// glibc's fortified syslog; no header declares it.
extern "C" void __syslog_chk(int priority, int, const char *format, ...);
extern "C" void __syslog_chk(int priority, int, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record(priority, format, ap);
    va_end(ap);
}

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

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path &path, const std::string &text, fs::perms mode = fs::perms::none) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (mode != fs::perms::none) fs::permissions(path, mode);
}

// Output and status of a fixed test command line.
std::pair<std::string, int> run(const std::string &cmd) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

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

std::string netns_id() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/ns/net", ec).string();
}

// A fresh network namespace, a simulated root with tq_firewall, and a `fw3` stub on PATH that
// answers "fw3 zone NAME" from <root>/zones/NAME and logs its arguments to <root>/fw3.log.
class PacketFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string before = netns_id();
        if (unshare(CLONE_NEWNET) != 0)
            FAIL() << "packet-filter tests need a network namespace of their own: unshare(-n) "
                      "failed ("
                   << std::strerror(errno) << "); run them as root";
        const std::string now = netns_id();
        std::error_code ec;
        const std::string init = fs::read_symlink("/proc/1/ns/net", ec).string();
        if (now.empty() || now == before || now == init)
            FAIL() << "not in a new network namespace (" << now << "); refusing to touch iptables";
        if (run("iptables-legacy -w -S").second != 0)
            FAIL() << "iptables-legacy is missing or cannot read the filter table (Debian package "
                      "iptables)";

        char tmpl[] = "/tmp/tq-packetfilter-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        write_file(root_ / "bin/fw3",
                   "#!/bin/sh\n"
                   "echo \"$*\" >> \"$TQ_SYSROOT/fw3.log\"\n"
                   "[ \"$1\" = zone ] && [ -f \"$TQ_SYSROOT/zones/$2\" ] || exit 1\n"
                   "cat \"$TQ_SYSROOT/zones/$2\"\n",
                   fs::perms::owner_all);
        fs::create_directories(root_ / "etc/config");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "var/run");
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
        setenv("TQ_SYSROOT", root_.c_str(), 1);
        setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
        g_log.clear();
    }

    void TearDown() override {
        if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
        unsetenv("TQ_SYSROOT");
        if (!root_.empty()) fs::remove_all(root_);
    }

    void config(const std::string &text) { write_file(root_ / "etc/config/tq_firewall", text); }
    void zone(const std::string &name, const std::string &devices) {
        write_file(root_ / "zones" / name, devices);
    }
    std::string fw3_calls() { return read_file(root_ / "fw3.log"); }

    // Starts aclboot with this test's root and PATH; returns its pid.
    pid_t start_aclboot() {
        pid_t pid = -1;
        char *argv[] = {const_cast<char *>(ACLBOOT_PATH), nullptr};
        EXPECT_EQ(posix_spawn(&pid, ACLBOOT_PATH, nullptr, nullptr, argv, environ), 0);
        return pid;
    }

    fs::path root_;
    std::string old_path_;
};

// Exit status of pid, or -1 when it has not ended within about ten seconds (then it is killed).
int wait_exit(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool still_running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void settle() {
    struct timespec ts = {0, 300 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

struct Case {
    const char *what;
    std::string config;
    std::map<std::string, std::string> zones;
    std::vector<std::string> before;  // the system firewall's own entries, installed first
    std::vector<std::string> rules;   // `iptables-legacy -S` -A lines afterwards
    std::vector<std::string> shapes;  // empty: not checked
    std::vector<std::string> warnings;
};

const char *const kMacBlock =
    "config access\n"
    "\toption name 'mac_block'\n"
    "\tlist mac '00:11:22:33:44:55'\n"
    "\tlist mac '66:77:88:99:AA:BB'\n"
    "\toption src_network 'lan'\n"
    "\toption dest_network 'wan'\n"
    "\tlist dest_device 'wg0'\n"
    "\tlist dest_device 'tun0'\n"
    "\tlist dest_device 'tap0'\n"
    "\toption forward 'DROP'\n";

const char *const kInputMacDrop =
    "config access\n"
    "\toption src_device 'br-lan'\n"
    "\toption mac '00:11:22:33:44:55'\n"
    "\toption input 'DROP'\n";

std::vector<Case> cases() {
    return {
        {"an input interface, a MAC and DROP give one INPUT entry with the mac match",
         kInputMacDrop,
         {},
         {},
         {"-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP"},
         {"INPUT proto=0 mac"},
         {}},
        {"both interfaces, port 53 and udp give one FORWARD entry with a udp match",
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption dest_port '53'\n\toption proto 'udp'\n\toption action 'DROP'\n",
         {},
         {},
         {"-A FORWARD -i br-lan -o eth0.2 -p udp -m udp --dport 53 -j DROP"},
         {"FORWARD proto=17 udp 0:65535 53:53"},
         {}},
        {"a MAC with ports gives the mac match before the port match",
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption mac '00:11:22:33:44:55'\n\toption src_port '1024'\n\toption dest_port '80'\n"
         "\toption forward 'ACCEPT'\n",
         {},
         {},
         {"-A FORWARD -i br-lan -o eth0.2 -p tcp -m mac --mac-source 00:11:22:33:44:55 -m tcp "
          "--sport 1024 --dport 80 -j ACCEPT"},
         {"FORWARD proto=6 mac tcp 1024:1024 80:80"},
         {}},
        {"the same rule twice leaves one entry",
         std::string(kInputMacDrop) + kInputMacDrop,
         {},
         {},
         {"-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP"},
         {},
         {}},
        {"duplicates within one load and one the table already holds are installed once",
         "config access\n\toption src_device 'br-lan'\n\tlist dest_device 'eth0.2'\n"
         "\tlist dest_device 'eth0.2'\n\tlist mac '00:11:22:33:44:AA'\n"
         "\tlist mac '02:00:00:00:00:01'\n\tlist mac '00:11:22:33:44:aa'\n"
         "\toption forward 'DROP'\n"
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption mac '00:11:22:33:44:aa'\n\toption action 'DROP'\n",
         {},
         {"-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 02:00:00:00:00:01 -j DROP"},
         {"-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 00:11:22:33:44:aa -j DROP",
          "-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 02:00:00:00:00:01 -j DROP"},
         {},
         {}},
        {"a MAC in capitals is the same entry as its lower-case form",
         "config access\n\toption src_device 'br-lan'\n\toption mac '00:11:22:AA:BB:CC'\n"
         "\toption input 'DROP'\n"
         "config access\n\toption src_device 'br-lan'\n\toption mac '00:11:22:aa:bb:cc'\n"
         "\toption input 'DROP'\n",
         {},
         {},
         {"-A INPUT -i br-lan -m mac --mac-source 00:11:22:aa:bb:cc -j DROP"},
         {},
         {}},
        {"a rule without interfaces installs nothing",
         "config access\n\toption mac '00:11:22:33:44:55'\n\toption action 'DROP'\n",
         {},
         {},
         {},
         {},
         {}},
        {"tcp and udp with one port give two entries, the later one on top",
         "config access\n\toption src_device 'br-lan'\n\toption dest_port '53'\n"
         "\toption proto 'tcp udp'\n\toption input 'ACCEPT'\n",
         {},
         {},
         {"-A INPUT -i br-lan -p udp -m udp --dport 53 -j ACCEPT",
          "-A INPUT -i br-lan -p tcp -m tcp --dport 53 -j ACCEPT"},
         {"INPUT proto=17 udp 0:65535 53:53", "INPUT proto=6 tcp 0:65535 53:53"},
         {}},
        {"icmp gives no entry even without ports",
         "config access\n\toption src_device 'br-lan'\n\toption proto 'icmp'\n"
         "\toption input 'DROP'\n",
         {},
         {},
         {},
         {},
         {}},
        {"output without an output interface gives no entry",
         "config access\n\toption src_device 'br-lan'\n\toption mac '00:11:22:33:44:55'\n"
         "\toption output 'DROP'\n",
         {},
         {},
         {},
         {},
         {}},
        {"input and forward both give their entry and action is ignored",
         "config access\n\toption src_device 'br-lan'\n\toption dest_device 'eth0.2'\n"
         "\toption src_ip '192.168.1.10'\n\toption input 'ACCEPT'\n\toption forward 'DROP'\n"
         "\toption action 'REJECT'\n",
         {},
         {},
         {"-A INPUT -s 192.168.1.10/32 -i br-lan -j ACCEPT",
          "-A FORWARD -s 192.168.1.10/32 -i br-lan -o eth0.2 -j DROP"},
         {"INPUT proto=0", "FORWARD proto=0"},
         {}},
        {"forward with only an input interface is refused once per branch",
         "config access\n\toption src_device 'br-lan'\n\tlist mac '00:11:22:33:44:55'\n"
         "\tlist mac '00:11:22:33:44:66'\n\toption forward 'DROP'\n",
         {},
         {},
         {},
         {},
         {"@access[0] forward invalid", "@access[0] forward invalid"}},
        {"a section without any chain option is refused",
         "config access\n\toption src_device 'br-lan'\n",
         {},
         {},
         {},
         {},
         {"@access[0] missing action"}},
        {"src_device values come before the devices of the src_network zone",
         "config access\n\toption src_device 'br-lan'\n\toption src_network 'wan'\n"
         "\toption dest_ip '10.0.0.1'\n\toption input 'DROP'\n",
         {{"wan", read_file(FIXTURES_DIR "/tool-output/fw3-zone-wan.txt")}},
         {},
         {"-A INPUT -d 10.0.0.1/32 -i eth0.2 -j DROP",
          "-A INPUT -d 10.0.0.1/32 -i pppoe-wan -j DROP",
          "-A INPUT -d 10.0.0.1/32 -i br-lan -j DROP"},
         {},
         {}},
        {"the block list gives one FORWARD entry per output interface and MAC, above the "
         "firewall's own",
         kMacBlock,
         {{"lan", read_file(FIXTURES_DIR "/tool-output/fw3-zone.txt")}, {"wan", "eth0.2\n"}},
         {"-A FORWARD -i br-lan -j ACCEPT"},
         {"-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o eth0.2 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -o tap0 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o tap0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -o tun0 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o tun0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -o wg0 -m mac --mac-source 66:77:88:99:aa:bb -j DROP",
          "-A FORWARD -i br-lan -o wg0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
          "-A FORWARD -i br-lan -j ACCEPT"},
         {},
         {}},
        {"a value longer than its field is cut at the field and named in a warning",
         "config access\n\toption src_device 'br-lan-much-too-long'\n"
         "\toption mac '00:11:22:33:44:55:66:77'\n\toption input 'DROP'\n",
         {},
         {},
         {"-A INPUT -i br-lan-much-too -m mac --mac-source 00:11:22:33:44:55 -j DROP"},
         {},
         {"@access[0] src_device longer than 15 characters, cut",
          "@access[0] mac longer than 17 characters, cut"}},
        {"a zone name that is no identifier never reaches the shell",
         "config access\n\toption src_device 'br-lan'\n\toption src_network 'lan;touch x'\n"
         "\toption input 'DROP'\n",
         {},
         {},
         {"-A INPUT -i br-lan -j DROP"},
         {},
         {"@access[0] src_network is no zone name, skipped"}},
    };
}

TEST_F(PacketFilter, RulesInstallAsTheTableOfCasesSays) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run("iptables-legacy -w -F").second, 0);
        fs::remove_all(root_ / "zones");
        fs::remove(root_ / "fw3.log");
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

// What a call left behind when it ran in a child of its own: its standard output, its
// system-log lines and its exit status (the library may end the process).
struct ChildRun {
    std::string out;
    std::vector<std::string> log;
    int status = -1;
};

fs::path g_child_log;

void dump_child_log() {
    std::ofstream out(g_child_log);
    for (const auto &entry : g_log) out << entry.second << "\n";
}

template <typename Fn>
ChildRun in_child(const fs::path &dir, Fn fn) {
    const fs::path out_file = dir / "child.out";
    g_child_log = dir / "child.log";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        FILE *out = std::freopen(out_file.c_str(), "w", stdout);
        if (!out) _exit(120);
        g_log.clear();
        std::atexit(dump_child_log);
        fn();
        std::exit(0);
    }
    ChildRun run;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out_file);
    std::istringstream lines(read_file(g_child_log));
    for (std::string line; std::getline(lines, line);) run.log.push_back(line);
    return run;
}

// A rule the kernel refuses in the middle of a load makes the single commit fail; the load
// then ends exactly as one transaction per entry ends: the entries before the refused one
// installed, the messages up to it, the commit message and the error number as status.
TEST_F(PacketFilter, ALoadWhoseCommitIsRefusedEndsAsOneTransactionPerEntryWould) {
    config(std::string(kInputMacDrop) +
           "config access\n\toption src_device 'br-lan'\n\toption forward 'DROP'\n"
           "config access\n\toption src_device 'br-lan'\n\toption dest_port '53'\n"
           "\toption input 'NOSUCH'\n"
           "config access\n\toption src_device 'eth0.1'\n\toption input 'ACCEPT'\n"
           "\toption forward 'DROP'\n");
    const ChildRun load = in_child(root_, [] { tq_firewall_start(); });
    const std::vector<std::string> after_load = rules();

    // The refused rule through the one-entry path on an empty table, for its message.
    ASSERT_EQ(run("iptables-legacy -w -F").second, 0);
    const ChildRun single = in_child(root_, [] {
        access_rule rule{};
        std::strcpy(rule.in_iface, "br-lan");
        std::strcpy(rule.dest_port, "53");
        std::strcpy(rule.proto, "tcp");
        std::strcpy(rule.target, "NOSUCH");
        insert_access_ctrl(rule);
    });
    EXPECT_EQ(single.status, ENOENT);
    ASSERT_EQ(single.out.rfind("Error commit: ", 0), 0u) << single.out;
    EXPECT_TRUE(rules().empty());

    EXPECT_EQ(after_load, std::vector<std::string>{
                              "-A INPUT -i br-lan -m mac --mac-source 00:11:22:33:44:55 -j DROP"});
    EXPECT_EQ(load.out, single.out);
    EXPECT_EQ(load.status, single.status);
    EXPECT_EQ(load.log, std::vector<std::string>{"@access[1] forward invalid"});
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
    write_file(root_ / "var/run/fw3.state", "");
    EXPECT_EQ(wait_exit(start_aclboot()), 0);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(PacketFilter, AclbootLoadsNothingWhileTheLockFileExistsAndLoadsOnceItIsGone) {
    config(kInputMacDrop);
    write_file(root_ / "var/run/fw3.state", "");
    write_file(root_ / "var/run/fw3.lock", "");
    pid_t pid = start_aclboot();
    settle();
    EXPECT_TRUE(still_running(pid));
    EXPECT_TRUE(rules().empty());
    fs::remove(root_ / "var/run/fw3.lock");
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(PacketFilter, AclbootWaitsForTheStateFile) {
    config(kInputMacDrop);
    pid_t pid = start_aclboot();
    settle();
    EXPECT_TRUE(still_running(pid));
    EXPECT_TRUE(rules().empty());
    write_file(root_ / "var/run/fw3.state", "");
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(PacketFilter, AclbootWithAnEmptyOrMissingPackageEndsWithStatusZeroAndNoEntries) {
    write_file(root_ / "var/run/fw3.state", "");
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
