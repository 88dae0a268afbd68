// The nftables installer in a network namespace of its own, under a table laid out as fw4
// lays it out (fw4-model.nft, a model of fw4, not fw4): what it installed read back with
// `nft -j list ruleset` (a tool none of us wrote), and real packets between namespaces joined
// through the router's namespace by veth pairs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include "accessctl.h"
#include "pf_support.hpp"
#include "rule_cases.hpp"

namespace fs = std::filesystem;
using namespace pf;

namespace {

// ---- what the table holds, through nft's JSON ----------------------------------------------

std::string value_text(json_object *v, bool quoted);

std::string operand_text(json_object *e) {
    json_object *inner = nullptr;
    if (json_object_object_get_ex(e, "meta", &inner)) {
        json_object *key = nullptr;
        json_object_object_get_ex(inner, "key", &key);
        return json_object_get_string(key);
    }
    if (json_object_object_get_ex(e, "payload", &inner)) {
        json_object *proto = nullptr, *field = nullptr;
        json_object_object_get_ex(inner, "protocol", &proto);
        json_object_object_get_ex(inner, "field", &field);
        return std::string(json_object_get_string(proto)) + " " + json_object_get_string(field);
    }
    if (json_object_object_get_ex(e, "&", &inner) && json_object_array_length(inner) == 2)
        return operand_text(json_object_array_get_idx(inner, 0)) + " & " +
               value_text(json_object_array_get_idx(inner, 1), false);
    return json_object_to_json_string_ext(e, JSON_C_TO_STRING_PLAIN);
}

std::string value_text(json_object *v, bool quoted) {
    if (json_object_is_type(v, json_type_string)) {
        std::string s = json_object_get_string(v);
        return quoted ? "\"" + s + "\"" : s;
    }
    json_object *prefix = nullptr;
    if (json_object_object_get_ex(v, "prefix", &prefix)) {
        json_object *addr = nullptr, *len = nullptr;
        json_object_object_get_ex(prefix, "addr", &addr);
        json_object_object_get_ex(prefix, "len", &len);
        return std::string(json_object_get_string(addr)) + "/" + json_object_get_string(len);
    }
    return json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN);
}

// One statement of a rule as nft writes it ("iifname \"br-lan\"", "drop", "jump x").
std::string statement_text(json_object *stmt) {
    json_object *match = nullptr;
    if (json_object_object_get_ex(stmt, "match", &match)) {
        json_object *op = nullptr, *left = nullptr, *right = nullptr;
        json_object_object_get_ex(match, "op", &op);
        json_object_object_get_ex(match, "left", &left);
        json_object_object_get_ex(match, "right", &right);
        const std::string l = operand_text(left);
        const bool name = l == "iifname" || l == "oifname" || l == "iif" || l == "oif";
        std::string out = l;
        if (std::string(json_object_get_string(op)) != "==")
            out += std::string(" ") + json_object_get_string(op);
        return out + " " + value_text(right, name);
    }
    json_object *jump = nullptr;
    if (json_object_object_get_ex(stmt, "jump", &jump)) {
        json_object *target = nullptr;
        json_object_object_get_ex(jump, "target", &target);
        return std::string("jump ") + json_object_get_string(target);
    }
    std::string keys;
    json_object_object_foreach(stmt, key, value) {
        (void)value;
        keys += key;
    }
    return keys;
}

// Every rule of table inet fw4, by chain, in the chain's order.
std::map<std::string, std::vector<std::string>> fw4_rules() {
    std::map<std::string, std::vector<std::string>> chains;
    auto [out, rc] = run("nft -j list ruleset");
    EXPECT_EQ(rc, 0) << out;
    json_object *doc = json_tokener_parse(out.c_str());
    json_object *items = nullptr;
    if (!doc || !json_object_object_get_ex(doc, "nftables", &items)) {
        ADD_FAILURE() << "nft -j gave no ruleset: " << out;
        if (doc) json_object_put(doc);
        return chains;
    }
    for (size_t i = 0; i < json_object_array_length(items); ++i) {
        json_object *rule = nullptr;
        if (!json_object_object_get_ex(json_object_array_get_idx(items, i), "rule", &rule))
            continue;
        json_object *family = nullptr, *table = nullptr, *chain = nullptr, *expr = nullptr;
        json_object_object_get_ex(rule, "family", &family);
        json_object_object_get_ex(rule, "table", &table);
        json_object_object_get_ex(rule, "chain", &chain);
        json_object_object_get_ex(rule, "expr", &expr);
        if (std::string(json_object_get_string(family)) != "inet" ||
            std::string(json_object_get_string(table)) != "fw4")
            continue;
        std::string text;
        for (size_t j = 0; j < json_object_array_length(expr); ++j) {
            if (!text.empty()) text += " ";
            text += statement_text(json_object_array_get_idx(expr, j));
        }
        chains[json_object_get_string(chain)].push_back(text);
    }
    json_object_put(doc);
    return chains;
}

// The access rules as the cases write them: "<chain>: <statement>", input, forward, output.
std::vector<std::string> access_rules() {
    auto chains = fw4_rules();
    std::vector<std::string> out;
    for (const char *chain : {"input", "forward", "output"})
        for (const std::string &rule : chains[std::string("tq_firewall_") + chain])
            out.push_back(std::string(chain) + ": " + rule);
    return out;
}

// Where fw4's base chains jump to the access rules: the position of each such rule.
std::vector<size_t> jumps(const std::string &chain) {
    auto rules = fw4_rules()[chain];
    std::vector<size_t> at;
    for (size_t i = 0; i < rules.size(); ++i)
        if (rules[i] == "jump tq_firewall_" + chain) at.push_back(i);
    return at;
}

// ---- the router: the model of fw4 and the package's files ----------------------------------

std::string state_files(const fs::path &root) {
    std::string all;
    for (const char *chain : {"input", "forward", "output"}) {
        const fs::path f = root / "var/run/tq_firewall" / chain / "rules.nft";
        all += std::string(chain) + ":\n" + (fs::exists(f) ? read_file(f) : "(none)\n");
    }
    return all;
}

// Whether fw4's own sources and the ucode built from them are here (../shared/third-party);
// without them the tests run on the model of fw4's table alone.
bool have_fw4() {
    return std::string(FW4_UCODE) != "" && fs::exists(FW4_UCODE);
}

// A simulated fw4 router: the root marks fw4 (/sbin/fw4), holds the package's files as the
// device's root would (their device paths then lead into this root), and renders fw4's table
// with the includes found there: by fw4 itself for OpenWrt's default firewall configuration
// where its sources are here, else from the model.
class Fw4Router {
  public:
    enum class Source { fw4, model };

    explicit Fw4Router(const fs::path &root)
        : root_(root), source_(have_fw4() ? Source::fw4 : Source::model) {
        write_file(root_ / "sbin/fw4", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
        // The system log of what the includes start (logger -t TAG): one line per line read,
        // and "<tag>: (end)" when its input ends.
        write_file(root_ / "bin/logger",
                   "#!/bin/sh\n[ \"$1\" = -t ] && tag=$2\n"
                   "while IFS= read -r line; do echo \"$tag: $line\" >> \"$TQ_SYSROOT/syslog\"; "
                   "done\necho \"$tag: (end)\" >> \"$TQ_SYSROOT/syslog\"\n",
                   fs::perms::owner_all);
    }

    void use(Source source) { source_ = source; }
    void offload(bool on) { offload_ = on; }

    void install_package_files() const {
        const fs::path from = fs::path(PACKAGE_FILES_DIR) / "nftables.d";
        for (const auto &entry : fs::recursive_directory_iterator(from)) {
            if (!entry.is_regular_file()) continue;
            std::string text = read_file(entry.path());
            for (size_t at; (at = text.find("\"/var/run/")) != std::string::npos;)
                text.replace(at, 1, "\"" + root_.string());
            write_file(root_ / "usr/share/nftables.d" / fs::relative(entry.path(), from), text);
        }
        write_file(root_ / "usr/share/tqapi/firewall.include",
                   read_file(fs::path(PACKAGE_FILES_DIR) / "firewall.include"),
                   fs::perms::owner_all);
        fs::create_directories(root_ / "usr/sbin");
        fs::create_symlink(ACLBOOT_PATH, root_ / "usr/sbin/aclboot");
    }

    // The package's firewall include, registered as uci-defaults registers it: fw4 runs it
    // after every start, restart and reload.
    void register_include() { includes_ = true; }

    // The model with every "# @<position>" replaced by fw4's includes of that position.
    std::string render_model() const {
        std::istringstream model(read_file(FW4_MODEL));
        std::string out;
        for (std::string line; std::getline(model, line);) {
            const size_t at = line.find("# @");
            if (at == std::string::npos || line.find_first_not_of('\t') != at) {
                out += line + "\n";
                continue;
            }
            const fs::path dir = root_ / "usr/share/nftables.d" / line.substr(at + 3);
            std::vector<fs::path> files;
            if (fs::is_directory(dir))
                for (const auto &entry : fs::directory_iterator(dir))
                    if (entry.path().extension() == ".nft") files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path &f : files)
                out += line.substr(0, at) + "include \"" + f.string() + "\"\n";
        }
        return out;
    }

    // fw4's own rendering (ACTION=print of its main.uc) of OpenWrt's default configuration,
    // its include paths led into this root.
    std::string render_fw4() const {
        const std::string config = std::string(FW4_SOURCE) + "/root/etc/config/firewall";
        auto [out, rc] =
            run("python3 " + std::string(FW4_RENDER) + " " + FW4_UCODE + " " + FW4_SOURCE + " " +
                config + " " + (root_ / "usr/share/nftables.d").string() +
                (offload_ ? " offload" : "") + " 2>/dev/null");
        EXPECT_EQ(rc, 0) << out;
        for (const char *device :
             {"include \"/usr/share/nftables.d/", "include \"/etc/nftables.d/"})
            for (size_t at = 0; (at = out.find(device, at)) != std::string::npos; at += 10)
                out.insert(at + 9, root_.string());
        return out;
    }

    std::string render() const { return source_ == Source::fw4 ? render_fw4() : render_model(); }

    // fw4 reload (and its start), as /sbin/fw4 and main.uc run it: under the lock on
    // descriptor 1000, the table rendered and loaded in one transaction, then the script
    // includes with that descriptor closed (bash: Debian's dash knows descriptors 0-9 only).
    // What the include starts has ended on return.
    void reload() { start(false); }

    // fw4 restart: the table deleted under the lock, then started.
    void restart() { start(true); }

    // The package's include, as fw4 runs it after a start, restart or reload.
    void run_include() {
        auto [out, rc] = run("sh " + (root_ / "usr/share/tqapi/firewall.include").string());
        ASSERT_EQ(rc, 0) << out;
        ++include_runs_;
        wait_for_includes();
    }

    // What the includes' programs wrote to the system log.
    std::string syslog() const { return read_file(root_ / "syslog"); }

  private:
    void start(bool stop_first) {
        std::string table = render();
        // A kernel without flowtables (this one may lack them) cannot load fw4's offload
        // parts; the rest of the table is loaded as rendered.
        if (offload_ && !flowtables()) table = without_flowtable(table);
        write_file(root_ / "tmp/fw4.nft", table);
        const std::string lock = (root_ / "var/run/fw4.lock").string();
        std::string script = "{ flock -x 1000 || exit 9; ";
        if (stop_first) script += "nft delete table inet fw4 2>/dev/null; ";
        script += "nft -f '" + (root_ / "tmp/fw4.nft").string() + "' || exit 1; ";
        if (includes_)
            script += "bash -c \"exec 1000>&-; . '" +
                      (root_ / "usr/share/tqapi/firewall.include").string() + "'\"; ";
        script += "} 1000>'" + lock + "'";
        auto [out, rc] = run("bash -c " + shell_quote(script));
        ASSERT_EQ(rc, 0) << out;
        if (includes_) {
            ++include_runs_;
            wait_for_includes();
        }
    }

    static std::string shell_quote(const std::string &s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // Whether this kernel and nft take fw4's flowtable (the kernel here may lack them).
    bool flowtables() const {
        static const bool have = [this] {
            const fs::path probe = root_ / "tmp/flowtable.nft";
            write_file(probe,
                       "table inet tq_probe {\n\tflowtable ft {\n\t\thook ingress "
                       "priority 0;\n\t\tdevices = { \"lo\" };\n\t\tcounter;\n\t}\n}\n");
            const bool ok = run("nft -f " + probe.string()).second == 0;
            run("nft delete table inet tq_probe");
            return ok;
        }();
        return have;
    }

    static std::string without_flowtable(const std::string &table) {
        std::istringstream in(table);
        std::string out;
        bool in_flowtable = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("flowtable ft {") != std::string::npos) in_flowtable = true;
            const bool skip = in_flowtable || line.find("flow offload @ft") != std::string::npos;
            if (in_flowtable && line.find_first_not_of('\t') == line.find('}'))
                in_flowtable = false;
            if (!skip) out += line + "\n";
        }
        return out;
    }

    // Each include run starts one aclboot; its logger writes "(end)" when aclboot is done.
    void wait_for_includes() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            const std::string log = syslog();
            size_t ends = 0;
            for (size_t at = 0; (at = log.find("aclboot: (end)", at)) != std::string::npos; ++at)
                ++ends;
            if (ends >= include_runs_) return;
            settle();
        }
        ADD_FAILURE() << "the include's aclboot did not end: " << syslog();
    }

    fs::path root_;
    Source source_;
    bool offload_ = false;
    bool includes_ = false;
    size_t include_runs_ = 0;
};

class Nftables : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string netns = enter_new_netns();
        if (!netns.empty()) FAIL() << netns;
        if (run("nft list ruleset").second != 0)
            FAIL() << "nft is missing or cannot read the ruleset (Debian package nftables)";
        unsetenv("TQ_ACCESSCTL_INSTALLER");
        root_ = std::make_unique<TestRoot>("fw4");
        ASSERT_FALSE(root_->path().empty());
        router_ = std::make_unique<Fw4Router>(root_->path());
    }

    const fs::path &root() const { return root_->path(); }
    void config(const std::string &text) { root_->config(text); }

    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<Fw4Router> router_;
};

// The rules of a base chain up to the first after the jump to the access rules: what decides
// before the access rules do, and what comes right after them.
std::vector<std::string> around_jump(const std::string &chain) {
    std::vector<std::string> rules = fw4_rules()[chain];
    for (size_t i = 0; i < rules.size(); ++i)
        if (rules[i] == "jump tq_firewall_" + chain) {
            rules.resize(std::min(rules.size(), i + 2));
            return rules;
        }
    return {};
}

// fw4's own table and the model agree where the package's includes land (right after the
// loopback rules, before fw4's connection-state rule; the chains at the table's end) and on
// the chains' policies; with flow_offloading, fw4 offloads before the include.
TEST_F(Nftables, Fw4sOwnTableAndTheModelPutTheIncludesInTheSamePlaces) {
    if (!have_fw4())
        GTEST_SKIP() << "fw4 and ucode sources absent (" FW4_THIRD_PARTY
                        "): the tests ran on the model of fw4's table only";
    router_->install_package_files();
    for (bool offload : {false, true}) {
        SCOPED_TRACE(offload ? "with flow_offloading" : "without flow_offloading");
        router_->offload(offload);
        std::map<Fw4Router::Source, std::vector<std::vector<std::string>>> seen;
        for (auto source : {Fw4Router::Source::model, Fw4Router::Source::fw4}) {
            router_->use(source);
            router_->restart();
            auto [out, rc] = run("nft list table inet fw4");
            EXPECT_EQ(rc, 0) << out;
            for (const char *chain : {"input", "forward", "output"}) {
                seen[source].push_back(around_jump(chain));
                EXPECT_EQ(jumps(chain).size(), 1u) << chain;
            }
            EXPECT_NE(out.find("chain tq_firewall_forward"), std::string::npos) << out;
        }
        EXPECT_EQ(seen[Fw4Router::Source::model], seen[Fw4Router::Source::fw4]);
        const std::string fw4 = router_->render_fw4();
        const size_t offloads = fw4.find("flow offload @ft");
        const size_t include = fw4.find("chain-pre/forward/30-tq-firewall.nft");
        ASSERT_NE(include, std::string::npos) << fw4;
        if (offload)
            EXPECT_LT(offloads, include) << fw4;
        else
            EXPECT_EQ(offloads, std::string::npos) << fw4;
    }
}

const char *const kBlockAndOpen =
    "config access\n"
    "\toption name 'mac_block'\n"
    "\tlist mac '02:00:00:00:00:0A'\n"
    "\toption src_network 'lan'\n"
    "\toption dest_network 'wan'\n"
    "\tlist dest_device 'wg0'\n"
    "\toption forward 'DROP'\n"
    "config access\n"
    "\toption src_device 'eth0.2'\n"
    "\toption dest_device 'br-lan'\n"
    "\toption dest_port '8080'\n"
    "\toption forward 'ACCEPT'\n";

TEST_F(Nftables, RulesInstallAsTheTableOfCasesSays) {
    router_->install_package_files();
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root() / "zones");
        fs::remove_all(root() / "var/run/tq_firewall");
        fs::remove(root() / "fw4.log");
        router_->restart();
        for (const auto &[name, devices] : c.zones) root_->zone(name, devices);
        config(c.config);
        g_log.clear();

        EXPECT_EQ(tq_firewall_start(), 0);

        EXPECT_EQ(access_rules(), c.nft);
        for (const char *chain : {"input", "forward", "output"})
            EXPECT_EQ(jumps(chain).size(), 1u) << chain;
        std::vector<std::string> warnings;
        for (const auto &[priority, text] : g_log) {
            EXPECT_EQ(priority, LOG_WARNING) << text;
            warnings.push_back(text);
        }
        EXPECT_EQ(warnings, c.warnings);
    }
    EXPECT_EQ(root_->zone_calls(), "");  // the last case: the bad zone name was never run
}

TEST_F(Nftables, TheBlockListAsksFw4ForBothZones) {
    router_->reload();
    root_->zone("lan", "br-lan\n");
    root_->zone("wan", "eth0.2\n");
    config(kMacBlock);
    EXPECT_EQ(tq_firewall_start(), 0);
    EXPECT_EQ(root_->zone_calls(), "zone lan\nzone wan\n");
    EXPECT_EQ(access_rules().size(), 8u);
}

// Without the package's includes (fw4's automatic includes off) the load puts the jumps at
// the top of fw4's chains itself; with them fw4 has put them after its loopback rule. Either
// way a second run replaces the rules and adds no second jump.
TEST_F(Nftables, ASecondRunReplacesTheRulesAndJumpsOnce) {
    struct Case {
        bool includes;
        size_t input_jump;  // where in fw4's input chain
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.includes ? "with the package's includes" : "without includes");
        fs::remove_all(root() / "usr/share/nftables.d");
        fs::remove_all(root() / "usr");
        if (c.includes) router_->install_package_files();
        router_->restart();
        root_->zone("lan", "br-lan\n");
        root_->zone("wan", "eth0.2\n");
        config(kMacBlock);
        EXPECT_EQ(wait_exit(start_aclboot()), 0);
        EXPECT_EQ(access_rules().size(), 8u);
        config(kInputMacDrop);
        EXPECT_EQ(wait_exit(start_aclboot()), 0);
        EXPECT_EQ(access_rules(), std::vector<std::string>{"input: iifname \"br-lan\" ether saddr "
                                                           "00:11:22:33:44:55 drop"});
        EXPECT_EQ(jumps("input"), std::vector<size_t>{c.input_jump});
        EXPECT_EQ(jumps("forward"), std::vector<size_t>{0});
        EXPECT_EQ(jumps("output"), std::vector<size_t>{c.input_jump});
        EXPECT_EQ(read_file(root() / "var/run/tq_firewall/input/rules.nft"),
                  "iifname \"br-lan\" ether saddr 00:11:22:33:44:55 drop\n");
        EXPECT_EQ(read_file(root() / "var/run/tq_firewall/forward/rules.nft"), "");
    }
}

// Firewall reloads in quick succession start aclboot several times over.
TEST_F(Nftables, AclbootsRunningAtOnceLeaveOneJumpAndOneLoad) {
    router_->reload();
    root_->zone("lan", "br-lan\n");
    root_->zone("wan", "eth0.2\n");
    config(kMacBlock);
    std::vector<pid_t> runs;
    for (int i = 0; i < 8; ++i) runs.push_back(start_aclboot());
    for (pid_t pid : runs) EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(access_rules().size(), 8u);
    for (const char *chain : {"input", "forward", "output"})
        EXPECT_EQ(jumps(chain), std::vector<size_t>{0}) << chain;
}

// At boot (no saved rules, the table just made) a section nftables refuses is left out alone:
// the others are installed and saved for fw4's next reload, the refused one is named with
// the reason on the output and in the system log, and the status is its error number.
TEST_F(Nftables, ABadSectionIsRefusedAloneAndTheOthersHoldFromBoot) {
    std::vector<BadSection> table = bad_sections();
    table.push_back({"a chain the kernel does not have",
                     "config access\n\toption src_device 'br-lan'\n\toption dest_port '53'\n"
                     "\toption input 'NOSUCH'\n",
                     "",
                     0,
                     "Could not process rule: No such file or directory: iifname \"br-lan\" tcp "
                     "dport 53 jump NOSUCH",
                     ENOENT,
                     {}});
    table.push_back({"a target that is no chain name never reaches nftables",
                     "config access\n\toption src_device 'br-lan'\n\toption input 'x;flush'\n",
                     "",
                     0,
                     "target x;flush is no chain name",
                     EINVAL,
                     {}});
    table.push_back({"no frame has arrived in output: the kernel refuses a mac match there",
                     "config access\n\toption dest_device 'eth0.2'\n"
                     "\toption mac '00:11:22:33:44:55'\n\toption action 'DROP'\n",
                     "",
                     0,
                     "a MAC match cannot apply to output",
                     EINVAL,
                     {}});
    const std::vector<std::string> good = {
        "input: iifname \"br-lan\" ether saddr 00:11:22:33:44:55 drop",
        "forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr 02:00:00:00:00:0a drop"};
    router_->install_package_files();
    for (size_t n = 0; n < 2 * table.size(); ++n) {
        const BadSection &c = table[n % table.size()];
        router_->offload(n >= table.size());
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(n >= table.size() ? "with flow_offloading" : "without flow_offloading");
        fs::remove_all(root() / "var/run/tq_firewall");
        router_->restart();
        config(std::string(kGoodBefore) + c.config + kGoodAfter +
               "config access\n\toption forward 'DROP'\n");
        ChildRun load = in_child(root(), [] { tq_firewall_start(); });

        // nftables words its own syntax errors differently from version to version: the
        // reason begins with the case's text.
        EXPECT_EQ(load.status, c.nft_status);
        const std::string refusal = "@access[1] refused: " + c.nft_why;
        EXPECT_EQ(load.out.substr(0, refusal.size()), refusal) << load.out;
        EXPECT_EQ(std::count(load.out.begin(), load.out.end(), '\n'), 1) << load.out;
        std::vector<std::string> log = c.warnings;
        log.push_back("@access[3] forward invalid");
        ASSERT_EQ(load.log.size(), log.size() + 1);
        EXPECT_EQ(load.log.back() + "\n", load.out);
        load.log.pop_back();
        EXPECT_EQ(load.log, log);
        EXPECT_EQ(access_rules(), good);
        router_->restart();  // the next boot's table, with the saved rules
        EXPECT_EQ(access_rules(), good);
        EXPECT_EQ(jumps("input").size(), 1u);
    }
}

TEST_F(Nftables, WithoutFw4sTableALoadSaysSoAndAnEmptyOneDoesNothing) {
    config(kInputMacDrop);
    const ChildRun load = in_child(root(), [] { tq_firewall_start(); });
    EXPECT_EQ(load.status, ENOENT);
    EXPECT_EQ(load.out, "Error initializing: table inet fw4: No such file or directory\n");

    config("");
    const ChildRun empty = in_child(root(), [] { tq_firewall_start(); });
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(run("nft list ruleset").first, "");
    EXPECT_EQ(state_files(root()), "input:\n(none)\nforward:\n(none)\noutput:\n(none)\n");
}

TEST_F(Nftables, InsertingOneRulePutsItOnTopOnceAndKeepsIt) {
    router_->reload();
    config(kInputMacDrop);
    ASSERT_EQ(tq_firewall_start(), 0);
    access_rule rule{};
    std::strcpy(rule.in_iface, "eth0.2");
    std::strcpy(rule.dest_port, "22");
    std::strcpy(rule.proto, "tcp");
    std::strcpy(rule.target, "ACCEPT");
    EXPECT_EQ(insert_access_ctrl(rule), 0);
    EXPECT_EQ(insert_access_ctrl(rule), 0);
    const std::vector<std::string> expected = {
        "input: iifname \"eth0.2\" tcp dport 22 accept",
        "input: iifname \"br-lan\" ether saddr 00:11:22:33:44:55 drop"};
    EXPECT_EQ(access_rules(), expected);
    EXPECT_EQ(read_file(root() / "var/run/tq_firewall/input/rules.nft"),
              "iifname \"eth0.2\" tcp dport 22 accept\n"
              "iifname \"br-lan\" ether saddr 00:11:22:33:44:55 drop\n");
    access_rule none{};
    std::strcpy(none.target, "DROP");
    EXPECT_EQ(insert_access_ctrl(none), -1);
    EXPECT_EQ(access_rules(), expected);
}

TEST_F(Nftables, TheInstallerFollowsWhatTheRootAndTheKernelSay) {
    struct Case {
        const char *what;
        bool sbin_fw4;
        bool table;
        const char *forced;
        int installer;
    } cases[] = {
        {"fw3: no /sbin/fw4, no fw4 table", false, false, nullptr, ACCESSCTL_LIBIPTC},
        {"/sbin/fw4 before its table is loaded", true, false, nullptr, ACCESSCTL_NFTABLES},
        {"an fw4 table without /sbin/fw4 in the root", false, true, nullptr, ACCESSCTL_NFTABLES},
        {"forced to libiptc on fw4", true, true, "libiptc", ACCESSCTL_LIBIPTC},
        {"forced to nftables on fw3", false, false, "nftables", ACCESSCTL_NFTABLES},
        {"an installer no build has", false, false, "ipfw", ACCESSCTL_NO_INSTALLER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root() / "sbin/fw4");
        if (c.sbin_fw4) write_file(root() / "sbin/fw4", "");
        run("nft delete table inet fw4");
        if (c.table) router_->reload();
        if (c.forced)
            setenv("TQ_ACCESSCTL_INSTALLER", c.forced, 1);
        else
            unsetenv("TQ_ACCESSCTL_INSTALLER");
        EXPECT_EQ(accessctl_installer(), c.installer);
        EXPECT_EQ(accessctl_fw4_loaded(), c.table ? 1 : 0);
    }
    unsetenv("TQ_ACCESSCTL_INSTALLER");
}

// Where netlink is refused (no nfnetlink, qemu-user), libnftables would end the process
// (exit 3) at its first command: the choice falls back to libiptc, and a load or aclboot that
// must use nftables says why and ends on its own terms.
void refuse_netfilter_netlink() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NETLINK_NETFILTER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPROTONOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        _exit(121);
}

TEST_F(Nftables, WithoutNetlinkNothingEndsTheProcessAndTheChoiceFallsBack) {
    router_->reload();  // both signs of fw4: /sbin/fw4 and its table
    config(kInputMacDrop);
    const std::string why =
        "nftables: no netlink socket for the packet filter (Protocol not supported)";
    const ChildRun chosen = in_child(root(), [] {
        refuse_netfilter_netlink();
        std::printf("%d %d\n", accessctl_installer(), accessctl_fw4_loaded());
    });
    EXPECT_EQ(chosen.status, 0);
#if defined(TQ_TEST_HAVE_LIBIPTC)
    EXPECT_EQ(chosen.out, std::to_string(ACCESSCTL_LIBIPTC) + " 0\n");
#else
    EXPECT_EQ(chosen.out, std::to_string(ACCESSCTL_NO_INSTALLER) + " 0\n");
#endif

    setenv("TQ_ACCESSCTL_INSTALLER", "nftables", 1);
    const ChildRun load = in_child(root(), [] {
        refuse_netfilter_netlink();
        std::printf("%s\n", accessctl_installer_error());
        std::printf("%d\n", tq_firewall_start());
    });
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.out, why + "\nError initializing: " + why + "\n-1\n");

    const ChildRun aclboot = in_child(root(), [] {
        refuse_netfilter_netlink();
        execl(ACLBOOT_PATH, ACLBOOT_PATH, static_cast<char *>(nullptr));
        _exit(122);
    });
    unsetenv("TQ_ACCESSCTL_INSTALLER");
    EXPECT_EQ(aclboot.status, 1);
    EXPECT_EQ(aclboot.out,
              "aclboot: no installer for this system firewall in libaccessctl: " + why + "\n");
    EXPECT_TRUE(access_rules().empty());
}

TEST_F(Nftables, AclbootWaitsForFw4sTableAndLoadsOnceItIsThere) {
    config(kInputMacDrop);
    pid_t pid = start_aclboot();
    settle();
    EXPECT_TRUE(still_running(pid));
    router_->reload();
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(access_rules().size(), 1u);
}

// fw4 keeps the lock while it loads its table and runs its includes.
TEST_F(Nftables, AclbootWaitsWhileFw4HoldsItsLock) {
    router_->reload();
    config(kInputMacDrop);
    write_file(root() / "var/run/fw4.lock", "");
    const int lock = open((root() / "var/run/fw4.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    pid_t pid = start_aclboot();
    settle();
    EXPECT_TRUE(still_running(pid));
    EXPECT_TRUE(access_rules().empty());
    close(lock);
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(access_rules().size(), 1u);
}

// ---- real packets -------------------------------------------------------------------------

// A network namespace held by a descriptor; the process that made it is gone.
class Netns {
  public:
    static Netns fresh() {
        int ready[2];
        if (pipe(ready) != 0) return Netns(-1);
        pid_t pid = fork();
        if (pid == 0) {
            char ok = unshare(CLONE_NEWNET) == 0 ? '1' : '0';
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = '0';
        const bool made = read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
        int fd =
            made ? open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC)
                 : -1;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return Netns(fd);
    }
    static Netns current() { return Netns(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)); }

    Netns(Netns &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Netns(const Netns &) = delete;
    ~Netns() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }

  private:
    explicit Netns(int fd) : fd_(fd) {}
    int fd_;
};

// The calling thread inside a namespace for a scope; sockets made there stay there.
class Inside {
  public:
    explicit Inside(const Netns &ns) : home_(Netns::current()) { setns(ns.fd(), CLONE_NEWNET); }
    ~Inside() { setns(home_.fd(), CLONE_NEWNET); }

  private:
    Netns home_;
};

std::pair<std::string, int> run_in(const Netns &ns, const std::string &cmd) {
    Inside in(ns);
    return run(cmd);
}

int listen_on(const Netns &ns, int port) {
    Inside in(ns);
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int off = 0, on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

enum class Reach { connected, refused, silent, failed };

const char *reach_name(Reach r) {
    switch (r) {
        case Reach::connected:
            return "connected";
        case Reach::refused:
            return "refused";
        case Reach::silent:
            return "no answer";
        case Reach::failed:
            break;
    }
    return "failed";
}

void PrintTo(Reach r, std::ostream *os) {
    *os << reach_name(r);
}

// A TCP connection from the namespace to addr:port within ms milliseconds.
Reach connect_from(const Netns &ns, const std::string &addr, int port, int ms) {
    Inside in(ns);
    sockaddr_storage sa{};
    socklen_t len = 0;
    const bool v6 = addr.find(':') != std::string::npos;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&sa);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, addr.c_str(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&sa);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, addr.c_str(), &a->sin_addr);
        len = sizeof *a;
    }
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Reach::failed;
    Reach result = Reach::failed;
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), len) == 0) {
        result = Reach::connected;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, ms) == 0) {
            result = Reach::silent;
        } else {
            int err = 0;
            socklen_t n = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n);
            result = err == 0 ? Reach::connected
                              : (err == ECONNREFUSED ? Reach::refused : Reach::failed);
        }
    }
    close(fd);
    return result;
}

// Whether a connection comes about, asked again until it does (or ten seconds pass): the
// first packets also wait for neighbour discovery.
Reach connects(const Netns &ns, const std::string &addr, int port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Reach r = Reach::failed;
    do {
        r = connect_from(ns, addr, port, 1000);
        if (r == Reach::connected || r == Reach::refused) return r;
    } while (std::chrono::steady_clock::now() < until);
    return r;
}

// What no answer looks like: a blocked SYN is dropped, so the connection stays pending.
bool silent(const Netns &ns, const std::string &addr, int port) {
    return connect_from(ns, addr, port, 1500) == Reach::silent;
}

// A TCP connection through the router: the client's end and the server's.
struct Connection {
    int client = -1;
    int server = -1;
    bool open() const { return client >= 0 && server >= 0; }
    Connection() = default;
    Connection(Connection &&o) noexcept : client(o.client), server(o.server) {
        o.client = o.server = -1;
    }
    Connection(const Connection &) = delete;
    ~Connection() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

Connection open_connection(const Netns &ns, const std::string &addr, int port, int listening) {
    Connection c;
    {
        Inside in(ns);
        c.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    if (c.client < 0 || connect(c.client, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return c;
    pollfd p{listening, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1) c.server = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    return c;
}

// Whether a byte the client sends reaches the server within two seconds.
bool carries(const Connection &c) {
    const char byte = 'x';
    if (send(c.client, &byte, 1, MSG_NOSIGNAL) != 1) return false;
    pollfd p{c.server, POLLIN, 0};
    char got = 0;
    return poll(&p, 1, 2000) == 1 && recv(c.server, &got, 1, 0) == 1 && got == byte;
}

// How many conntrack entries the router holds from this source to port 81 (read with Debian's
// conntrack).
int tracked(const std::string &source) {
    auto [out, rc] = run("conntrack -L -p tcp --dport 81 -s " + source);
    if (rc != 0) ADD_FAILURE() << "conntrack -L (Debian package conntrack): " << out;
    int entries = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) entries += line.rfind("tcp ", 0) == 0;
    return entries;
}

// Two clients on the router's LAN bridge br-lan (A 02:00:00:00:00:0a, B ..:0b) and a server
// behind its WAN port eth0.2, IPv4 and IPv6; the router (this process's namespace) forwards.
struct Network {
    Netns a = Netns::fresh();
    Netns b = Netns::fresh();
    Netns server = Netns::fresh();

    std::string setup() {
        auto must = [](const std::pair<std::string, int> &r) {
            return r.second == 0 ? "" : r.first;
        };
        // Each pair is made here and one end moved into the other namespace.
        auto into = [](const Netns &ns) {
            return " netns /proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ns.fd());
        };
        std::string err = must(run(
            "ip link set lo up && ip link add br-lan type bridge && ip link set br-lan up && "
            "ip addr add 192.168.1.1/24 dev br-lan && ip -6 addr add fd00:1::1/64 dev br-lan nodad "
            "&& echo 1 > /proc/sys/net/ipv4/ip_forward && "
            "echo 1 > /proc/sys/net/ipv6/conf/all/forwarding"));
        struct Client {
            const Netns &ns;
            const char *port, *mac, *v4, *v6;
        } clients[] = {{a, "lan-a", "02:00:00:00:00:0a", "192.168.1.10", "fd00:1::a"},
                       {b, "lan-b", "02:00:00:00:00:0b", "192.168.1.20", "fd00:1::b"}};
        for (const Client &c : clients) {
            if (!err.empty()) return err;
            err = must(run(std::string("ip link add ") + c.port + " type veth peer name eth0-" +
                           c.port + " && ip link set eth0-" + c.port + into(c.ns) +
                           " && ip link set " + c.port + " master br-lan && ip link set " + c.port +
                           " up"));
            if (err.empty())
                err = must(run_in(c.ns, std::string("ip link set lo up && ip link set eth0-") +
                                            c.port + " name eth0 address " + c.mac +
                                            " && ip addr add " + c.v4 +
                                            "/24 dev eth0 && ip -6 addr add " + c.v6 +
                                            "/64 dev eth0 nodad && ip link set eth0 up && "
                                            "ip route add default via 192.168.1.1 && "
                                            "ip -6 route add default via fd00:1::1"));
        }
        if (err.empty())
            err =
                must(run("ip link add eth0.2 type veth peer name eth0-wan && ip link set eth0-wan" +
                         into(server) +
                         " && ip addr add 10.0.0.1/24 dev eth0.2 && ip -6 addr add fd00:2::1/64 "
                         "dev eth0.2 nodad && ip link set eth0.2 up"));
        if (err.empty())
            err = must(run_in(server,
                              "ip link set lo up && ip link set eth0-wan name eth0 && "
                              "ip addr add 10.0.0.2/24 dev eth0 && ip -6 addr add fd00:2::2/64 dev "
                              "eth0 nodad && ip link set eth0 up && "
                              "ip route add 192.168.1.0/24 via 10.0.0.1 && "
                              "ip -6 route add fd00:1::/64 via fd00:2::1"));
        return err;
    }
};

// The client behind the blocked MAC loses its traffic through the router, over IPv4 and IPv6,
// while the other passes and the WAN reaches the one port the ACCEPT rule opens past fw4's
// reject; connections open before the block end for the blocked client only. That holds
// through fw4 reload; the include's aclboot then brings a new block list in (the other client
// blocked instead), which fw4 restart keeps, and a reboot too, beside a malformed section.
TEST_F(Nftables, ABlockedClientLosesItsTrafficAndAnAcceptedPortPassesFw4) {
    Network net;
    ASSERT_TRUE(net.a.fd() >= 0 && net.b.fd() >= 0 && net.server.fd() >= 0);
    const std::string err = net.setup();
    ASSERT_EQ(err, "") << "building the namespaces' network";
    // A refusal from 8081 is then fw4's: the client listens there too.
    const int listening[] = {listen_on(net.server, 80), listen_on(net.a, 8080),
                             listen_on(net.a, 8081), listen_on(net.b, 8080),
                             listen_on(net.b, 8081)};
    for (int fd : listening) ASSERT_GE(fd, 0);
    router_->install_package_files();
    router_->register_include();
    root_->zone("lan", "br-lan\n");
    root_->zone("wan", "eth0.2\n");
    router_->reload();

    // fw4 alone: the LAN reaches the WAN, the WAN is refused.
    EXPECT_EQ(connects(net.a, "10.0.0.2", 80), Reach::connected);
    EXPECT_EQ(connects(net.a, "fd00:2::2", 80), Reach::connected);
    EXPECT_EQ(connects(net.server, "192.168.1.20", 8080), Reach::refused);

    // Connections open before the block: the blocked client's end with it, the other's live.
    const int downloads = listen_on(net.server, 81);
    ASSERT_GE(downloads, 0);
    const Connection before_a = open_connection(net.a, "10.0.0.2", 81, downloads);
    const Connection before_b = open_connection(net.b, "10.0.0.2", 81, downloads);
    ASSERT_TRUE(before_a.open() && before_b.open());
    EXPECT_TRUE(carries(before_a));
    EXPECT_TRUE(carries(before_b));
    EXPECT_EQ(tracked("192.168.1.10"), 1);
    EXPECT_EQ(tracked("192.168.1.20"), 1);

    config(kBlockAndOpen);
    ASSERT_EQ(wait_exit(start_aclboot()), 0);
    EXPECT_EQ(tracked("192.168.1.10"), 0);
    EXPECT_EQ(tracked("192.168.1.20"), 1);
    EXPECT_FALSE(carries(before_a));
    EXPECT_TRUE(carries(before_b));

    // `blocked` loses its way out; `other` keeps it and the WAN reaches its port 8080 only.
    struct Client {
        const Netns &ns;
        const char *v4, *v6;
    } a{net.a, "192.168.1.10", "fd00:1::a"}, b{net.b, "192.168.1.20", "fd00:1::b"};
    auto holds = [&](const char *when, const Client &blocked, const Client &other) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(silent(blocked.ns, "10.0.0.2", 80));
        EXPECT_TRUE(silent(blocked.ns, "fd00:2::2", 80));
        EXPECT_EQ(connects(other.ns, "10.0.0.2", 80), Reach::connected);
        EXPECT_EQ(connects(other.ns, "fd00:2::2", 80), Reach::connected);
        EXPECT_EQ(connects(net.server, other.v4, 8080), Reach::connected);
        EXPECT_EQ(connects(net.server, other.v6, 8080), Reach::connected);
        EXPECT_EQ(connects(net.server, other.v4, 8081), Reach::refused);
    };
    auto block_list = [](const char *mac) {
        return std::vector<std::string>{
            "forward: iifname \"eth0.2\" oifname \"br-lan\" tcp dport 8080 accept",
            std::string("forward: iifname \"br-lan\" oifname \"eth0.2\" ether saddr ") + mac +
                " drop",
            std::string("forward: iifname \"br-lan\" oifname \"wg0\" ether saddr ") + mac +
                " drop"};
    };
    holds("after aclboot", a, b);
    EXPECT_EQ(access_rules(), block_list("02:00:00:00:00:0a"));

    router_->reload();
    holds("after fw4 reload", a, b);
    EXPECT_EQ(access_rules(), block_list("02:00:00:00:00:0a"));
    EXPECT_EQ(jumps("forward").size(), 1u);

    std::string other = kBlockAndOpen;
    other.replace(other.find("02:00:00:00:00:0A"), 17, "02:00:00:00:00:0B");
    config(other);
    router_->run_include();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access_rules() != block_list("02:00:00:00:00:0b") &&
           std::chrono::steady_clock::now() < until)
        settle();
    EXPECT_EQ(access_rules(), block_list("02:00:00:00:00:0b"));
    EXPECT_EQ(jumps("forward").size(), 1u);
    holds("after the include's aclboot", b, a);

    router_->restart();
    EXPECT_EQ(access_rules(), block_list("02:00:00:00:00:0b"));
    EXPECT_EQ(jumps("forward").size(), 1u);
    holds("after fw4 restart", b, a);

    // A reboot: /var/run is empty, fw4 starts and its include's aclboot loads the package,
    // in which another section is malformed.
    fs::remove_all(root() / "var/run/tq_firewall");
    config(other + "config access\n\toption src_device 'br-lan'\n\toption input 'REJECT'\n");
    router_->restart();
    EXPECT_NE(router_->syslog().find("aclboot: @access[2] refused: "), std::string::npos)
        << router_->syslog();
    EXPECT_EQ(access_rules(), block_list("02:00:00:00:00:0b"));
    holds("after a reboot beside a malformed section", b, a);

    // Nothing doubled after all the reloads, restarts and aclboot runs; nothing of iptables.
    for (const char *chain : {"input", "forward", "output"})
        EXPECT_EQ(jumps(chain).size(), 1u) << chain;
    EXPECT_EQ(run("nft list tables").first, "table inet fw4\n");
    auto [iptables, rc] = run("iptables-legacy-save; ip6tables-legacy-save");
    EXPECT_EQ(iptables.find("\n-A "), std::string::npos) << iptables;
    for (int fd : listening) close(fd);
    close(downloads);
}

}  // namespace
