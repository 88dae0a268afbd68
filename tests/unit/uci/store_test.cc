// The UCI store through its C interface: reading real and tricky files, writing them back,
// extended lookups, change files shared between processes, locked atomic commits.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <set>

#include "tqowner.hpp"
#include "uci.h"
#include "uci_test_util.hpp"

namespace {

using Ctx = tq::Owner<uci_context *, uci_free_context>;

Ctx make_ctx() {
    return Ctx(uci_alloc_context());
}

std::string error_text(uci_context *ctx) {
    char *text = nullptr;
    uci_get_errorstr(ctx, &text, "uci");
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

std::vector<std::string> values(const uci_option *o) {
    std::vector<std::string> out;
    if (o->type == UCI_TYPE_STRING) return {o->v.string};
    uci_element *e;
    uci_foreach_element(&o->v.list, e) out.emplace_back(e->name);
    return out;
}

// What a key names: "<none>", a section's "=type", a text, or "[a|b]" for a list.
std::string lookup(uci_context *ctx, const std::string &key) {
    std::string k = key;
    uci_ptr ptr;
    if (uci_lookup_ptr(ctx, &ptr, k.data(), true) != UCI_OK) return "<error>";
    if (!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE)) return "<none>";
    if (ptr.o) {
        if (ptr.o->type == UCI_TYPE_STRING) return ptr.o->v.string;
        std::string out;
        for (const std::string &v : values(ptr.o)) out += "|" + v;
        return "[" + out.substr(out.empty() ? 0 : 1) + "]";
    }
    if (ptr.s) return "=" + std::string(ptr.s->type);
    return "<package>";
}

// Everything a package holds, in order, with lengths so that no value can hide a border.
std::string dump(uci_package *p) {
    std::string out;
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        out +=
            (s->anonymous ? std::string("(anon)") : std::string(se->name)) + "=" + s->type + "\n";
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            out += std::string("  ") + (o->type == UCI_TYPE_LIST ? "list " : "option ") + oe->name;
            for (const std::string &v : values(o)) out += " " + std::to_string(v.size()) + ":" + v;
            out += "\n";
        }
    }
    return out;
}

std::string exported(uci_context *ctx, uci_package *p) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    EXPECT_EQ(uci_export(ctx, f, p, false), UCI_OK);
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
}

int set(uci_context *ctx, const std::string &assignment) {
    std::string k = assignment;
    uci_ptr ptr;
    int rc = uci_lookup_ptr(ctx, &ptr, k.data(), true);
    return rc != UCI_OK ? rc : uci_set(ctx, &ptr);
}

int commit(uci_context *ctx, const char *package) {
    uci_package *p = nullptr;
    int rc = uci_load(ctx, package, &p);
    return rc != UCI_OK ? rc : uci_commit(ctx, &p, false);
}

std::vector<fs::path> fixture_files() {
    std::vector<fs::path> out;
    for (auto &e : fs::recursive_directory_iterator(kFixtures)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        if (name.find('.') != std::string::npos) continue;  // notes and the show capture
        out.push_back(e.path());
    }
    return out;
}

using UciStore = RootTest;

TEST_F(UciStore, EveryFixtureReadsBackTheSameAfterBeingWritten) {
    std::vector<fs::path> files = fixture_files();
    ASSERT_GE(files.size(), 30u);
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        Ctx a = make_ctx();
        ASSERT_EQ(uci_set_confdir(a.get(), file.parent_path().c_str()), UCI_OK);
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(a.get(), file.filename().c_str(), &p), UCI_OK) << error_text(a.get());
        ASSERT_FALSE(uci_list_empty(&p->sections));
        std::string text = exported(a.get(), p);
        write_file(config("rt"), text);

        Ctx b = make_ctx();
        uci_package *q = nullptr;
        ASSERT_EQ(uci_load(b.get(), "rt", &q), UCI_OK) << error_text(b.get());
        EXPECT_EQ(dump(q), dump(p));
        EXPECT_EQ(exported(b.get(), q), text);
    }
}

struct Expect {
    const char *file;
    const char *key;
    const char *value;
};

TEST_F(UciStore, TrickyFilesReadAsOpenWrtReadsThem) {
    const Expect cases[] = {
        {"tricky/import", "import.section.opt", "val"},
        {"tricky/import", "import.section.list_opt", "[val0|val1]"},
        {"tricky/import", "import.section.mul_line_opt_sq", "'line 1\nline 2 \\\nline 3'"},
        {"tricky/import", "import.section.mul_line_opt_dq", "\"Hello, World.'\n"},
        {"tricky/sockd", "sockd.@main[0].version", "1.4.1"},
        {"tricky/sockd", "sockd.instance0.internal_network", "[vpn]"},
        {"tricky/sockd", "sockd.instance0.extra_config",
         "\n\t\tuser.unprivileged: nobody\n\t\tclient pass {\n\t\t\tfrom: 0.0.0.0/0 to: "
         "0.0.0.0/0\n\t\t\tsession.max: 64\n\t\t\tlog: error\n\t\t}\n\n\t\tsocks pass {\n\t\t\t"
         "from: 0.0.0.0/0 to: 0.0.0.0/0\n\t\t\tlog: connect\n\t\t} "},
        {"tricky/comments", "comments.section.opt", "val"},
        {"tricky/comments", "comments.@unnamed[0].opt1", "val1"},
        {"tricky/comment_placement", "comment_placement.section.mul_line_opt_dq",
         "\"Hello, World.'\n"},
        {"tricky/comment_placement", "comment_placement.section.list_opt", "[val0|val1]"},
        {"tricky/multiline_dq", "multiline_dq.section.opt", "\"Hello, World.\n  '"},
        {"tricky/wireless_whitespace", "wireless_whitespace.@wifi-iface[1].encryption",
         "wpa2+ccmp"},
        {"tricky/wireless_whitespace", "wireless_whitespace.@wifi-iface[1].auth", "auth=MSCHAPV2"},
        {"tricky/wireless_whitespace", "wireless_whitespace.@wifi-iface[1].password",
         "your-password"},
        {"tricky/dropbear_crlf", "dropbear_crlf.@dropbear[0].Port", "22"},
        {"tricky/dropbear_crlf", "dropbear_crlf.@dropbear[0].PasswordAuth", "on"},
        {"tricky/luci_no_final_newline", "luci_no_final_newline.apply.display", "1.5"},
        {"tricky/quoting", "quoting.doc_forms.example5", "value"},
        {"tricky/quoting", "quoting.whitespace.tab", "a\tb"},
        {"tricky/quoting", "quoting.whitespace.padded", "  two spaces each side  "},
        {"tricky/quoting", "quoting.whitespace.spaced_keyword", "value"},
        {"tricky/quoting", "quoting.quotes.apostrophe", "it's"},
        {"tricky/quoting", "quoting.quotes.ssid", "Bob's \"Home\" Wi-Fi"},
        {"tricky/quoting", "quoting.quotes.dq_escapes", "say \"hi\" \\ bye"},
        {"tricky/quoting", "quoting.quotes.sq_backslash", "C:\\temp\\new"},
        {"tricky/quoting", "quoting.quotes.concat", "abcdefghi"},
        {"tricky/quoting", "quoting.quotes.only_quote", "'"},
        {"tricky/quoting", "quoting.specials.hash_quoted", "no # comment here"},
        {"tricky/quoting", "quoting.specials.hash_unquoted", "value"},
        {"tricky/quoting", "quoting.specials.after_quote", "value"},
        {"tricky/quoting", "quoting.specials.trailing", "value"},
        {"tricky/quoting", "quoting.specials.semicolon", "a;b"},
        {"tricky/quoting", "quoting.specials.utf8",
         "Caf\xc3\xa9 \xe2\x98\x95 \xe5\x92\x96\xe5\x95\xa1"},
        {"tricky/quoting", "quoting.specials.brackets", "[::]:80"},
        {"tricky/quoting", "quoting.specials.password", "p@ss w0rd!#%"},
        {"tricky/sections", "sections.@rule[0].name", "first anonymous rule"},
        {"tricky/sections", "sections.@rule[1]", "=rule"},
        {"tricky/sections", "sections.named_rule.name", "named rule"},
        {"tricky/sections", "sections.@rule[-1].name", "second anonymous rule"},
        {"tricky/sections", "sections.@zone[0].name", "empty name, still anonymous"},
        {"tricky/sections", "sections.@wifi-iface[0].mode", "ap"},
        {"tricky/sections", "sections.@wifi-iface[1].device", "radio1"},
        {"tricky/sections", "sections.lan.ipaddr", "192.168.2.1"},
        {"tricky/sections", "sections.lan.netmask", "255.255.255.0"},
        {"tricky/sections", "sections.@interface[0].proto", "static"},
        {"tricky/sections", "sections.@interface[2]", "<none>"},
        {"tricky/lists", "lists.interleaved.network", "[lan|guest|lan]"},
        {"tricky/lists", "lists.items_with_spaces.note", "[two words|]"},
        {"tricky/lists", "lists.option_then_list.network", "[wan|wan6]"},
        {"tricky/lists", "lists.list_then_option.network", "wan wan6"},
        {"tricky/lists", "lists.space_separated.network", "wan wan6"},
        {"tricky/empty_values", "empty_values.empty.tag", "[|x]"},
        {"tricky/empty_values", "empty_values.empty.bare_list", "[]"},
        {"tricky/empty_values", "empty_values.empty.key", "<none>"},
        {"tricky/empty_values", "empty_values.empty.hostname", "<none>"},
        {"tricky/empty_values", "empty_values.empty.bare", "<none>"},
        {"tricky/empty_values", "empty_values.keep_previous.proto", "dhcp"},
        {"tricky/empty_values", "empty_values.@zone[0].name", "<none>"},
    };
    for (const Expect &c : cases) {
        SCOPED_TRACE(c.key);
        install(c.file);
        Ctx ctx = make_ctx();
        EXPECT_EQ(lookup(ctx.get(), c.key), c.value);
    }
}

TEST_F(UciStore, SectionCountsNamesAndOrderFollowTheFile) {
    install("tricky/sections", "sections");
    install("firewall");
    install("variants/committed-dsa/network", "network");
    Ctx ctx = make_ctx();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx.get(), "sections", &p), UCI_OK);
    std::string order;
    uci_element *e;
    uci_foreach_element(&p->sections, e) order += std::string(uci_to_section(e)->type) + " ";
    EXPECT_EQ(order, "rule rule rule zone defaults wifi-iface wifi-iface interface interface ");
    // Anonymous sections get the names OpenWrt devices show: a counter and the type's hash.
    EXPECT_EQ(lookup(ctx.get(), "firewall.cfg01e63d"), "=defaults");
    EXPECT_EQ(lookup(ctx.get(), "firewall.cfg02dc81.name"), "lan");
    EXPECT_EQ(lookup(ctx.get(), "firewall.cfg03dc81.name"), "wan");
    EXPECT_EQ(lookup(ctx.get(), "network.cfg030f15"), "=device");
}

TEST_F(UciStore, ExtendedKeysResolveOrFailCleanly) {
    install("tricky/sections", "sections");
    struct Case {
        const char *key;
        int rc;
        bool complete;
        const char *section;  // the real name after the lookup
    } cases[] = {
        {"sections.@rule[1].name", UCI_OK, true, "named_rule"},
        {"sections.@rule[-3]", UCI_OK, true, nullptr},
        {"sections.@rule[-4]", UCI_OK, false, nullptr},
        {"sections.@rule[3].name", UCI_OK, false, nullptr},
        {"sections.@nosuchtype[0]", UCI_OK, false, nullptr},
        {"sections.lan.nosuchoption", UCI_OK, false, "lan"},
        {"sections", UCI_OK, true, nullptr},
        // A section that is neither a name nor @type[i] is an invalid argument, as on the
        // device (which also takes "@rule[]" and "@[0]"; those are refused here).
        {"sections.@rule", UCI_ERR_INVAL, false, nullptr},
        {"sections.@rule[x]", UCI_ERR_INVAL, false, nullptr},
        {"sections.@rule[1", UCI_ERR_INVAL, false, nullptr},
        {"sections.@rule[]", UCI_ERR_INVAL, false, nullptr},
        {"sections.@[0]", UCI_ERR_INVAL, false, nullptr},
        {"sections..name", UCI_ERR_INVAL, false, nullptr},
        {"sections.lan.", UCI_ERR_PARSE, false, nullptr},
        {"sections.lan.proto.extra", UCI_ERR_PARSE, false, nullptr},
        {"sections.la n", UCI_ERR_INVAL, false, nullptr},
        {"sections.lan.pro-to", UCI_ERR_PARSE, false, nullptr},
        {"sec/tions.lan", UCI_ERR_PARSE, false, nullptr},
        {"", UCI_ERR_PARSE, false, nullptr},
        {"nosuchpackage.lan", UCI_ERR_NOTFOUND, false, nullptr},
    };
    Ctx ctx = make_ctx();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::string k = c.key;
        uci_ptr ptr;
        EXPECT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k.data(), true), c.rc);
        if (c.rc != UCI_OK) continue;
        EXPECT_EQ((ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) != 0, c.complete);
        if (c.section) {
            ASSERT_NE(ptr.section, nullptr);
            EXPECT_STREQ(ptr.section, c.section);
        }
    }
    // Without extended syntax an @ key is refused.
    std::string k = "sections.@rule[0]";
    uci_ptr ptr;
    EXPECT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k.data(), false), UCI_ERR_INVAL);
}

TEST_F(UciStore, HardValuesSurviveSetCommitAndReload) {
    install("network");
    const char *values[] = {
        "it's",         "''",    "'\\''",      "say \"hi\"",     "back\\slash\\",
        "two\nlines\n", "\ttab", "  padded  ", "#not a comment", "a;b",
        "$(reboot)",    "\\",    "\r\n",       "\xe2\x98\x95",
    };
    {
        Ctx ctx = make_ctx();
        for (size_t i = 0; i < std::size(values); ++i) {
            std::string key = "network.lan.v" + std::to_string(i) + "=" + values[i];
            ASSERT_EQ(set(ctx.get(), key), UCI_OK) << key;
        }
        ASSERT_EQ(set(ctx.get(), std::string("network.lan.l=x")), UCI_OK);
        std::string k = "network.lan.l=it's\n\"odd\"";
        uci_ptr ptr;
        ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k.data(), true), UCI_OK);
        ASSERT_EQ(uci_add_list(ctx.get(), &ptr), UCI_OK);
    }
    // Pending: another context reads them from the change file.
    Ctx pending = make_ctx();
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(lookup(pending.get(), "network.lan.v" + std::to_string(i)), values[i]);
    ASSERT_EQ(commit(pending.get(), "network"), UCI_OK);
    EXPECT_FALSE(fs::exists(changes("network")));

    Ctx fresh = make_ctx();
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(lookup(fresh.get(), "network.lan.v" + std::to_string(i)), values[i]);
    EXPECT_EQ(lookup(fresh.get(), "network.lan.l"), "[x|it's\n\"odd\"]");
    EXPECT_EQ(lookup(fresh.get(), "network.wan.proto"), "dhcp");
}

TEST_F(UciStore, EditsFollowOpenWrtRules) {
    install("tricky/lists", "lists");
    Ctx ctx = make_ctx();
    auto edit = [&](int (*fn)(uci_context *, uci_ptr *), const char *text) {
        std::string k = text;
        uci_ptr ptr;
        int rc = uci_lookup_ptr(ctx.get(), &ptr, k.data(), true);
        return rc != UCI_OK ? rc : fn(ctx.get(), &ptr);
    };
    // An empty value deletes.
    EXPECT_EQ(edit(uci_set, "lists.interleaved.name="), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "lists.interleaved.name"), "<none>");
    // A plain option turns into a list; a set replaces a list with text.
    EXPECT_EQ(edit(uci_add_list, "lists.space_separated.network=lan"), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "lists.space_separated.network"), "[wan wan6|lan]");
    EXPECT_EQ(edit(uci_set, "lists.option_then_list.network=wan"), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "lists.option_then_list.network"), "wan");
    // del_list removes every equal item; an emptied list stays until the package is
    // written, which leaves it out (as the device's library does).
    EXPECT_EQ(edit(uci_del_list, "lists.interleaved.network=lan"), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "lists.interleaved.network"), "[guest]");
    EXPECT_EQ(edit(uci_del_list, "lists.interleaved.network=guest"), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "lists.interleaved.network"), "[]");
    // Options need their section; sections need a valid name and type.
    EXPECT_EQ(edit(uci_set, "lists.nosuch.opt=1"), UCI_ERR_INVAL);
    EXPECT_EQ(edit(uci_set, "lists.@rule[5]=rule"), UCI_ERR_INVAL);
    EXPECT_EQ(edit(uci_set, "lists.new=zone"), UCI_OK);
    EXPECT_EQ(edit(uci_set, "lists.new=has space"), UCI_ERR_INVAL);
    EXPECT_EQ(lookup(ctx.get(), "lists.new"), "=zone");
    // Renames refuse to take an existing name.
    EXPECT_EQ(edit(uci_rename, "lists.new=many"), UCI_ERR_DUPLICATE);
    EXPECT_EQ(edit(uci_rename, "lists.new=renamed"), UCI_OK);
    EXPECT_EQ(edit(uci_rename, "lists.many.name=icmp_type"), UCI_ERR_DUPLICATE);
    EXPECT_EQ(edit(uci_rename, "lists.many.name=label"), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "lists.many.label"), "Allow-ICMPv6-Input");
    EXPECT_EQ(edit(uci_delete, "lists.renamed"), UCI_OK);
    EXPECT_EQ(edit(uci_delete, "lists.renamed"), UCI_ERR_NOTFOUND);

    // Another context replays the same change file to the same state.
    Ctx other = make_ctx();
    uci_package *a = nullptr, *b = nullptr;
    ASSERT_EQ(uci_load(ctx.get(), "lists", &a), UCI_OK);
    ASSERT_EQ(uci_load(other.get(), "lists", &b), UCI_OK);
    EXPECT_EQ(dump(b), dump(a));
    ASSERT_EQ(uci_commit(other.get(), &b, false), UCI_OK);
    Ctx after = make_ctx();
    uci_package *c = nullptr;
    ASSERT_EQ(uci_load(after.get(), "lists", &c), UCI_OK);
    std::string written = dump(a);
    const std::string emptied = "interleaved=zone\n  list network\n";
    ASSERT_NE(written.find(emptied), std::string::npos);
    written.replace(written.find(emptied), emptied.size(), "interleaved=zone\n");
    EXPECT_EQ(dump(c), written);
}

TEST_F(UciStore, AddedSectionsAreAnonymousBeforeAndAfterCommit) {
    install("firewall");
    Ctx ctx = make_ctx();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx.get(), "firewall", &p), UCI_OK);
    uci_section *s = nullptr;
    ASSERT_EQ(uci_add_section(ctx.get(), p, "rule", &s), UCI_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->anonymous);
    std::string name = s->e.name;
    EXPECT_EQ(name.size(), 9u);
    EXPECT_EQ(name.substr(0, 3), "cfg");
    EXPECT_EQ(name.substr(5), "92bd");
    ASSERT_EQ(set(ctx.get(), "firewall." + name + ".name=added"), UCI_OK);

    Ctx other = make_ctx();
    EXPECT_EQ(lookup(other.get(), "firewall.@rule[-1].name"), "added");
    EXPECT_EQ(lookup(other.get(), "firewall." + name + ".name"), "added");
    ASSERT_EQ(commit(other.get(), "firewall"), UCI_OK);
    std::string text = read_file(config("firewall"));
    EXPECT_NE(text.find("\nconfig rule\n\toption name 'added'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(name), std::string::npos);
}

// Runs body in a child process; returns its exit status.
template <typename F>
int in_child(F &&body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(UciStore, PendingChangesAreSharedBetweenProcessesUntilCommitOrRevert) {
    install("network");
    Ctx parent = make_ctx();
    EXPECT_EQ(lookup(parent.get(), "network.lan.ipaddr"), "192.168.1.1");
    ASSERT_EQ(in_child([] {
                  Ctx c = make_ctx();
                  return set(c.get(), "network.lan.ipaddr=10.1.1.1") == UCI_OK ? 0 : 1;
              }),
              0);
    // A context loads the package once; a new one sees the other process's change.
    Ctx second = make_ctx();
    EXPECT_EQ(lookup(second.get(), "network.lan.ipaddr"), "10.1.1.1");
    EXPECT_EQ(read_file(config("network")).find("10.1.1.1"), std::string::npos);

    // The change stays pending while this process adds its own; a revert in another process
    // drops both.
    ASSERT_EQ(set(second.get(), "network.lan.netmask=255.0.0.0"), UCI_OK);
    ASSERT_EQ(in_child([] {
                  Ctx c = make_ctx();
                  uci_ptr ptr;
                  char key[] = "network";
                  if (uci_lookup_ptr(c.get(), &ptr, key, true) != UCI_OK) return 1;
                  return uci_revert(c.get(), &ptr) == UCI_OK ? 0 : 1;
              }),
              0);
    Ctx third = make_ctx();
    EXPECT_EQ(lookup(third.get(), "network.lan.ipaddr"), "192.168.1.1");
    EXPECT_EQ(lookup(third.get(), "network.lan.netmask"), "255.255.255.0");

    // A commit in another process writes what this one set.
    ASSERT_EQ(set(third.get(), "network.lan.ipaddr=10.2.2.2"), UCI_OK);
    ASSERT_EQ(in_child([] {
                  Ctx c = make_ctx();
                  return commit(c.get(), "network") == UCI_OK ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(fs::exists(changes("network")));
    EXPECT_NE(read_file(config("network")).find("option ipaddr '10.2.2.2'"), std::string::npos);
}

TEST_F(UciStore, RevertOfOneOptionKeepsTheOtherChanges) {
    install("network");
    Ctx ctx = make_ctx();
    ASSERT_EQ(set(ctx.get(), "network.lan.ipaddr=10.0.0.1"), UCI_OK);
    ASSERT_EQ(set(ctx.get(), "network.wan.proto=static"), UCI_OK);
    std::string k = "network.lan.ipaddr";
    uci_ptr ptr;
    ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k.data(), true), UCI_OK);
    ASSERT_EQ(uci_revert(ctx.get(), &ptr), UCI_OK);
    EXPECT_EQ(lookup(ctx.get(), "network.lan.ipaddr"), "192.168.1.1");
    EXPECT_EQ(lookup(ctx.get(), "network.wan.proto"), "static");
}

TEST_F(UciStore, ProcessesCommittingOnePackageAtOnceAllKeepTheirChange) {
    install("network");
    constexpr int kProcs = 8;
    for (int round = 0; round < 5; ++round) {
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> pids;
        for (int i = 0; i < kProcs; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                Ctx c = make_ctx();
                uci_package *p = nullptr;
                if (uci_load(c.get(), "network", &p) != UCI_OK) _exit(2);
                char byte;
                if (read(go[0], &byte, 1) < 0) _exit(3);  // all start together
                std::string key = "network.lan.r" + std::to_string(round) + "p" +
                                  std::to_string(i) + "=" + std::to_string(i);
                if (set(c.get(), key) != UCI_OK) _exit(4);
                uci_section *s = nullptr;
                if (uci_add_section(c.get(), p, "route", &s) != UCI_OK) _exit(5);
                _exit(uci_commit(c.get(), &p, false) == UCI_OK ? 0 : 6);
            }
            pids.push_back(pid);
        }
        close(go[0]);
        close(go[1]);  // EOF releases every child at once
        for (pid_t pid : pids) {
            int st = 0;
            waitpid(pid, &st, 0);
            ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        }
    }
    Ctx ctx = make_ctx();
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < kProcs; ++i)
            EXPECT_EQ(lookup(ctx.get(),
                             "network.lan.r" + std::to_string(round) + "p" + std::to_string(i)),
                      std::to_string(i));
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx.get(), "network", &p), UCI_OK);
    int routes = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) routes +=
        std::strcmp(uci_to_section(e)->type, "route") == 0;
    EXPECT_EQ(routes, 5 * kProcs);
}

TEST_F(UciStore, AFailedCommitLeavesTheOldFileAndThePendingChange) {
    install("wireless");
    std::string before = read_file(config("wireless"));
    Ctx ctx = make_ctx();
    ASSERT_EQ(set(ctx.get(), "wireless.radio0.channel=" + std::string(4000, '6')), UCI_OK);
    // The child may write no file larger than 512 bytes: the temporary file cannot be
    // completed.
    int rc = in_child([] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{512, 512};
        setrlimit(RLIMIT_FSIZE, &lim);
        Ctx c = make_ctx();
        return commit(c.get(), "wireless");
    });
    EXPECT_EQ(rc, UCI_ERR_IO);
    EXPECT_EQ(read_file(config("wireless")), before);
    EXPECT_TRUE(fs::exists(changes("wireless")));
    for (auto &e : fs::directory_iterator(config("wireless").parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".wireless"), std::string::npos)
            << "temporary file left: " << e.path();
    ASSERT_EQ(commit(ctx.get(), "wireless"), UCI_OK);
    EXPECT_NE(read_file(config("wireless")).find(std::string(4000, '6')), std::string::npos);
}

TEST_F(UciStore, CommitWithNothingPendingLeavesTheFileAsItWas) {
    install("luci");
    std::string before = read_file(config("luci"));
    Ctx ctx = make_ctx();
    ASSERT_EQ(commit(ctx.get(), "luci"), UCI_OK);
    EXPECT_EQ(read_file(config("luci")), before);
}

TEST_F(UciStore, ChangeFilesAreWrittenAndReadInTheDevicesFormat) {
    install("network");
    {
        Ctx ctx = make_ctx();
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx.get(), "network", &p), UCI_OK);
        ASSERT_EQ(set(ctx.get(), "network.lan.ipaddr=10.0.0.1"), UCI_OK);
        std::string k1 = "network.lan.dns=1.1.1.1", k2 = "network.lan.dns=1.1.1.1",
                    k3 = "network.wan6.ifname=x", k4 = "network.lan.netmask=mask";
        uci_ptr ptr;
        ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k1.data(), true), UCI_OK);
        ASSERT_EQ(uci_add_list(ctx.get(), &ptr), UCI_OK);
        ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k2.data(), true), UCI_OK);
        ASSERT_EQ(uci_del_list(ctx.get(), &ptr), UCI_OK);
        ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k3.data(), true), UCI_OK);
        ASSERT_EQ(uci_delete(ctx.get(), &ptr), UCI_OK);
        ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, k4.data(), true), UCI_OK);
        ASSERT_EQ(uci_rename(ctx.get(), &ptr), UCI_OK);
        uci_section *s = nullptr;
        ASSERT_EQ(uci_add_section(ctx.get(), p, "route", &s), UCI_OK);
        EXPECT_EQ(read_file(changes("network")),
                  "network.lan.ipaddr='10.0.0.1'\n|network.lan.dns='1.1.1.1'\n"
                  "~network.lan.dns='1.1.1.1'\n-network.wan6.ifname\n"
                  "@network.lan.netmask='mask'\n+network." +
                      std::string(s->e.name) + "='route'\n");
    }
    // As the device's command writes them, with a line of each kind.
    write_file(changes("network"),
               "+network.cfg0bc8b4='route'\n"
               "network.cfg0bc8b4.target='10.9.0.0'\n"
               "|network.lan.dns='1.1.1.1'\n"
               "|network.lan.dns='it'\\''s'\n"
               "|network.lan.dns='9.9.9.9'\n"
               "-network.lan.dns='0'\n"
               "~network.lan.dns='9.9.9.9'\n"
               "@network.wan6='six'\n"
               "^network.six='0'\n"
               "-network.loopback.ifname\n"
               "network.guest='interface'\n");
    Ctx ctx = make_ctx();
    EXPECT_EQ(lookup(ctx.get(), "network.lan.dns"), "[it's]");
    EXPECT_EQ(lookup(ctx.get(), "network.@route[-1].target"), "10.9.0.0");
    EXPECT_EQ(lookup(ctx.get(), "network.@interface[0]"), "=interface");
    char first[] = "network.@interface[0]";
    uci_ptr ptr;
    ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, first, true), UCI_OK);
    EXPECT_STREQ(ptr.s->e.name, "six");
    EXPECT_EQ(lookup(ctx.get(), "network.loopback.ifname"), "<none>");
    EXPECT_EQ(lookup(ctx.get(), "network.guest"), "=interface");
    char route[] = "network.cfg0bc8b4";
    ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, route, true), UCI_OK);
    ASSERT_NE(ptr.s, nullptr);
    EXPECT_TRUE(ptr.s->anonymous);
    char guest[] = "network.guest";
    ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, guest, true), UCI_OK);
    EXPECT_FALSE(ptr.s->anonymous);
}

#ifdef __x86_64__
// Runs body in a child that the kernel kills at its first unlink: a commit dies right after
// its rename, before it removes the change file. The child's exit status is returned.
template <typename F>
int killed_at_first_unlink(F &&body) {
    return in_child([&] {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlink, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlinkat, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            return 100;
        return body();
    });
}
#endif

TEST_F(UciStore, ACommitKilledBetweenRenameAndChangeRemovalAppliesNoChangeTwice) {
#ifndef __x86_64__
    GTEST_SKIP() << "needs a seccomp filter for this architecture";
#else
    install("network");
    Ctx ctx = make_ctx();
    std::string key = "network.lan.dns=10.0.0.53";
    uci_ptr ptr;
    ASSERT_EQ(uci_lookup_ptr(ctx.get(), &ptr, key.data(), true), UCI_OK);
    ASSERT_EQ(uci_add_list(ctx.get(), &ptr), UCI_OK);
    ASSERT_EQ(set(ctx.get(), "network.lan.proto=dhcp"), UCI_OK);
    int status = killed_at_first_unlink([] {
        Ctx c = make_ctx();
        return commit(c.get(), "network");
    });
    ASSERT_EQ(status, 128 + SIGSYS);
    // The state the kill left: the new file, and the change file still there.
    ASSERT_NE(read_file(config("network")).find("list dns '10.0.0.53'"), std::string::npos);
    ASSERT_TRUE(fs::exists(changes("network")));

    Ctx after = make_ctx();
    EXPECT_EQ(lookup(after.get(), "network.lan.dns"), "[10.0.0.53]");
    EXPECT_EQ(lookup(after.get(), "network.lan.proto"), "dhcp");
    // Changes made after the kill still count, once.
    std::string more = "network.lan.dns=10.0.0.54";
    ASSERT_EQ(uci_lookup_ptr(after.get(), &ptr, more.data(), true), UCI_OK);
    ASSERT_EQ(uci_add_list(after.get(), &ptr), UCI_OK);
    Ctx third = make_ctx();
    EXPECT_EQ(lookup(third.get(), "network.lan.dns"), "[10.0.0.53|10.0.0.54]");
    ASSERT_EQ(commit(third.get(), "network"), UCI_OK);
    std::string text = read_file(config("network"));
    EXPECT_NE(text.find("\tlist dns '10.0.0.53'\n\tlist dns '10.0.0.54'\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("10.0.0.53", text.find("10.0.0.53") + 1), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(changes("network")));
#endif
}

TEST_F(UciStore, ANoteLeftAfterItsChangeFileWentErasesNoLaterChange) {
#ifndef __x86_64__
    GTEST_SKIP() << "needs a seccomp filter for this architecture";
#else
    install("network");
    Ctx ctx = make_ctx();
    ASSERT_EQ(set(ctx.get(), "network.lan.proto=dhcp"), UCI_OK);
    ASSERT_EQ(set(ctx.get(), "network.lan.ipaddr=192.168.9.1"), UCI_OK);
    ASSERT_EQ(killed_at_first_unlink([] {
                  Ctx c = make_ctx();
                  return commit(c.get(), "network");
              }),
              128 + SIGSYS);
    // Killed after its first unlink instead: the change file is gone, the note stays.
    fs::remove(changes("network"));
    ASSERT_TRUE(fs::exists(fs::path(changes("network")).parent_path() / ".network.commit"));

    Ctx later = make_ctx();
    ASSERT_EQ(set(later.get(), "network.lan.netmask=255.255.0.0"), UCI_OK);
    ASSERT_EQ(set(later.get(), "network.wan.proto=pppoe"), UCI_OK);
    Ctx reader = make_ctx();
    EXPECT_EQ(lookup(reader.get(), "network.lan.netmask"), "255.255.0.0");
    ASSERT_EQ(commit(reader.get(), "network"), UCI_OK);
    Ctx after = make_ctx();
    EXPECT_EQ(lookup(after.get(), "network.lan.netmask"), "255.255.0.0");
    EXPECT_EQ(lookup(after.get(), "network.wan.proto"), "pppoe");
    EXPECT_EQ(lookup(after.get(), "network.lan.ipaddr"), "192.168.9.1");
#endif
}

TEST_F(UciStore, ACommitRemovesTemporaryFilesThatKilledCommitsOfThePackageLeft) {
    install("network");
    install("firewall");
    // What commits killed before their rename leave, and names that are not theirs.
    const char *strays[] = {".network.uci-a1B2c3", ".network.uci-ZZZZZZ"};
    const char *others[] = {".firewall.uci-a1B2c3", ".network.uci-toolong", "network.uci-a1B2c3"};
    for (const char *n : strays) write_file(config(n), "config half\n");
    for (const char *n : others) write_file(config(n), "config other\n");
    // And the temporary files of their commit notes, in the save dir.
    const fs::path save = fs::path(changes("network")).parent_path();
    fs::create_directories(save);
    const char *note_strays[] = {".network.commit.a1B2c3", ".network.commit.Zz9Yy8"};
    const char *note_others[] = {".firewall.commit.a1B2c3", ".network.commit.toolong"};
    for (const char *n : note_strays) write_file((save / n).string(), "0 0 0\n");
    for (const char *n : note_others) write_file((save / n).string(), "0 0 0\n");
    Ctx ctx = make_ctx();
    ASSERT_EQ(set(ctx.get(), "network.lan.proto=dhcp"), UCI_OK);
    ASSERT_EQ(commit(ctx.get(), "network"), UCI_OK);
    for (const char *n : strays) EXPECT_FALSE(fs::exists(config(n))) << n;
    for (const char *n : others) EXPECT_TRUE(fs::exists(config(n))) << n;
    for (const char *n : note_strays) EXPECT_FALSE(fs::exists(save / n)) << n;
    for (const char *n : note_others) EXPECT_TRUE(fs::exists(save / n)) << n;
    EXPECT_EQ(lookup(ctx.get(), "network.lan.proto"), "dhcp");
}

TEST_F(UciStore, BadFilesFailToLoadWithTheirLineAndNoCrash) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"option a b\n",
         "uci: Parse error (option/list command found before the first section) at line 1, byte 1"},
        {"config\n", "uci: Parse error (section type missing) at line 1, byte 1"},
        {"config t\n\tbogus a b\n", "uci: Parse error (invalid command) at line 2, byte 2"},
        {"config t\n\toption a 'unterminated\n",
         "uci: Parse error (unterminated ') at line 2, byte 11"},
        {"config t\n\toption a \"x\\", "uci: Parse error (unterminated \") at line 2, byte 13"},
        {"config t\n\toption a b;d\n", "uci: Parse error (invalid command) at line 2, byte 13"},
        {"config t\n\toption a-b x\n", "uci: Parse error (invalid option name) at line 2, byte 2"},
        {"config interface 'wan-6'\n", "uci: Parse error (invalid section name) at line 1, byte 1"},
        {"config t\n\toption a b c\n", "uci: Parse error (too many arguments) at line 2, byte 2"},
        {"config a 'x'\nconfig b 'x'\n",
         "uci: Parse error (section of different type overwrites prior section) at line 2, byte 1"},
        {"package 'bad name'\n", "uci: Parse error (invalid package name) at line 1, byte 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_file(config("bad"), c.text);
        Ctx ctx = make_ctx();
        uci_package *p = nullptr;
        EXPECT_EQ(uci_load(ctx.get(), "bad", &p), UCI_ERR_PARSE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(error_text(ctx.get()), c.message);
        std::string key = "bad.x.y=1";
        uci_ptr ptr;
        EXPECT_EQ(uci_lookup_ptr(ctx.get(), &ptr, key.data(), true), UCI_ERR_PARSE);
    }
}

TEST_F(UciStore, AStrangeTypeIsQuotedSoTheFileReadsBack) {
    write_file(config("odd"), "config \"we'ird#type\" 'x'\n\toption a 1\n");
    Ctx ctx = make_ctx();
    ASSERT_EQ(set(ctx.get(), "odd.x.b=2"), UCI_OK);
    ASSERT_EQ(commit(ctx.get(), "odd"), UCI_OK);
    Ctx fresh = make_ctx();
    EXPECT_EQ(lookup(fresh.get(), "odd.x"), "=we'ird#type");
    EXPECT_EQ(lookup(fresh.get(), "odd.x.b"), "2");
}

TEST_F(UciStore, ConfdirAndSavedirFollowTheRoot) {
    Ctx ctx = make_ctx();
    EXPECT_EQ(std::string(ctx->confdir), (root_ / "etc/config").string());
    EXPECT_EQ(std::string(ctx->savedir), (root_ / "tmp/.uci").string());
    install("system");
    ASSERT_EQ(set(ctx.get(), "system.@system[0].hostname=box"), UCI_OK);
    EXPECT_NE(read_file(changes("system")).find("hostname='box'"), std::string::npos);
    EXPECT_EQ(fs::status(root_ / "tmp/.uci").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace

namespace {

TEST_F(UciStore, MangledFilesNeverCrashAndWhatLoadsWritesBackTheSame) {
    const char *fixtures[] = {"tricky/quoting", "tricky/import", "tricky/sockd", "firewall"};
    const char specials[] = {'\'', '"', '\\', '\n', '#', ';', ' ', '\t', '\r', 'x', '.', '@'};
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    int loaded = 0;
    for (const char *fixture : fixtures) {
        std::string original = read_file(kFixtures / fixture);
        for (int round = 0; round < 150; ++round) {
            std::string text = original;
            for (int edits = 1 + next() % 4; edits > 0; --edits) {
                size_t at = next() % text.size();
                char c = specials[next() % sizeof specials];
                if (next() % 2)
                    text[at] = c;
                else
                    text.insert(at, 1, c);
            }
            SCOPED_TRACE(text);
            write_file(config("mangled"), text);
            for (bool strict : {true, false}) {
                Ctx a = make_ctx();
                if (!strict) a->flags &= ~UCI_FLAG_STRICT;
                uci_package *p = nullptr;
                int rc = uci_load(a.get(), "mangled", &p);
                if (rc != UCI_OK) {
                    EXPECT_EQ(rc, UCI_ERR_PARSE);
                    continue;
                }
                ++loaded;
                std::string written = exported(a.get(), p);
                write_file(config("rewritten"), written);
                Ctx b = make_ctx();
                uci_package *q = nullptr;
                ASSERT_EQ(uci_load(b.get(), "rewritten", &q), UCI_OK) << written;
                EXPECT_EQ(dump(q), dump(p));
            }
        }
    }
    EXPECT_GT(loaded, 100);
}

// A zero byte in a damaged file or change file ends the value there, in this context and in
// every later one: an option it empties is gone, not kept as an empty option that the next
// load after a commit drops.
TEST_F(UciStore, AZeroByteEndsAValueAlikeBeforeAndAfterACommit) {
    using namespace std::string_literals;
    write_file(config("zero"), "config t 'x'\n\toption a '\0gone'\n\toption b 'k\0ept'\n"s);
    write_file(changes("zero"), "zero.x.c='\0z'\nzero.x.d=\"d\0d\"\n"s);
    Ctx ctx = make_ctx();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx.get(), "zero", &p), UCI_OK);
    const std::string before = dump(p);
    EXPECT_EQ(before, "x=t\n  option b 1:k\n  option d 1:d\n");
    ASSERT_EQ(uci_commit(ctx.get(), &p, false), UCI_OK);
    Ctx fresh = make_ctx();
    ASSERT_EQ(uci_load(fresh.get(), "zero", &p), UCI_OK);
    EXPECT_EQ(dump(p), before);
}

}  // namespace
