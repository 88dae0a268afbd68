// The `uci` command: OpenWrt's output formats and exit codes over the store.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"

namespace {

struct Cli {
    uci_context *ctx = nullptr;
    bool quiet = false;
    bool show_ext = true;  // uci show names anonymous sections @type[i]
    std::string delimiter = " ";
};

void perror_cli(Cli &cli) {
    if (!cli.quiet) uci_perror(cli.ctx, "uci");
}

int fail(Cli &cli, int err) {
    cli.ctx->err = err;
    perror_cli(cli);
    return 1;
}

int usage() {
    std::fputs(
        "Usage: uci [<options>] <command> [<arguments>]\n\n"
        "Commands:\n"
        "\tchanges    [<config>]\n"
        "\tcommit     [<config>]\n"
        "\tadd        <config> <section-type>\n"
        "\tadd_list   <config>.<section>.<option>=<string>\n"
        "\tdel_list   <config>.<section>.<option>=<string>\n"
        "\texport     [<config>]\n"
        "\tshow       [<config>[.<section>[.<option>]]]\n"
        "\tget        <config>.<section>[.<option>]\n"
        "\tset        <config>.<section>[.<option>]=<value>\n"
        "\tdelete     <config>.<section>[.<option>]\n"
        "\trename     <config>.<section>[.<option>]=<name>\n"
        "\trevert     <config>[.<section>[.<option>]]\n\n"
        "Options:\n"
        "\t-c <path>  set the search path for config files (default: /etc/config)\n"
        "\t-d <str>   set the delimiter for list values in uci show\n"
        "\t-n         name unnamed sections on export\n"
        "\t-N         don't name unnamed sections\n"
        "\t-p <path>  add a search path for config change files\n"
        "\t-P <path>  add a search path for config change files and use as default\n"
        "\t-q         quiet mode (don't print error messages)\n"
        "\t-s         force strict mode (stop on parser errors, default)\n"
        "\t-S         disable strict mode\n"
        "\t-X         do not use extended syntax on 'show'\n",
        stderr);
    return 255;
}

std::string section_label(uci_section *s, bool ext) {
    if (!s->anonymous || !ext) return s->e.name;
    return "@" + std::string(s->type) + "[" + std::to_string(tquci::typed_index(s)) + "]";
}

void show_option(Cli &cli, const std::string &prefix, uci_option *o) {
    std::string line = prefix + "." + o->e.name + "=";
    bool first = true;
    for (std::string_view v : tquci::option_values(o)) {
        if (!first) line += cli.delimiter;
        first = false;
        tquci::append_quoted(line, v);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void show_section(Cli &cli, uci_section *s, uci_option *only) {
    std::string prefix = std::string(s->package->e.name) + "." + section_label(s, cli.show_ext);
    if (only) {
        show_option(cli, prefix, only);
        return;
    }
    std::printf("%s=%s\n", prefix.c_str(), s->type);
    uci_element *e;
    uci_foreach_element(&s->options, e) show_option(cli, prefix, uci_to_option(e));
}

void show_package(Cli &cli, uci_package *p) {
    uci_element *e;
    uci_foreach_element(&p->sections, e) show_section(cli, uci_to_section(e), nullptr);
}

std::vector<std::string> configs(Cli &cli) {
    std::vector<std::string> out;
    char **list = nullptr;
    if (uci_list_configs(cli.ctx, &list) != UCI_OK || !list) return out;
    for (char **n = list; *n; ++n) out.emplace_back(*n);
    std::free(list);
    return out;
}

int cmd_show(Cli &cli, const char *arg) {
    if (!arg) {
        for (const std::string &name : configs(cli)) {
            uci_package *p = nullptr;
            if (uci_load(cli.ctx, name.c_str(), &p) != UCI_OK) return fail(cli, cli.ctx->err);
            show_package(cli, p);
        }
        return 0;
    }
    std::string key(arg);
    uci_ptr ptr;
    if (uci_lookup_ptr(cli.ctx, &ptr, key.data(), true) != UCI_OK) return fail(cli, cli.ctx->err);
    if (!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE)) return fail(cli, UCI_ERR_NOTFOUND);
    if (ptr.o)
        show_section(cli, ptr.s, ptr.o);
    else if (ptr.s)
        show_section(cli, ptr.s, nullptr);
    else
        show_package(cli, ptr.p);
    return 0;
}

int cmd_get(Cli &cli, const char *arg) {
    std::string key(arg);
    uci_ptr ptr;
    if (uci_lookup_ptr(cli.ctx, &ptr, key.data(), true) != UCI_OK) return fail(cli, cli.ctx->err);
    if (!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE)) return fail(cli, UCI_ERR_NOTFOUND);
    if (ptr.o) {
        std::string line;
        bool first = true;
        for (std::string_view v : tquci::option_values(ptr.o)) {
            if (!first) line += cli.delimiter;
            first = false;
            line += v;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    } else if (ptr.s) {
        std::printf("%s\n", ptr.s->type);
    }
    return 0;
}

enum class Edit { Set, AddList, DelList, Delete, Rename, Revert };

int cmd_edit(Cli &cli, Edit what, const char *arg) {
    std::string key(arg);
    uci_ptr ptr;
    if (uci_lookup_ptr(cli.ctx, &ptr, key.data(), true) != UCI_OK) return fail(cli, cli.ctx->err);
    bool wants_value =
        what == Edit::Set || what == Edit::AddList || what == Edit::DelList || what == Edit::Rename;
    if (wants_value && !ptr.value) return fail(cli, UCI_ERR_INVAL);
    // "delete key=value" would remove the whole option, not the one value meant.
    if ((what == Edit::Delete || what == Edit::Revert) && ptr.value)
        return fail(cli, UCI_ERR_INVAL);
    if ((what == Edit::Delete || what == Edit::Rename) &&
        !(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE))
        return fail(cli, UCI_ERR_NOTFOUND);
    int rc = UCI_OK;
    switch (what) {
        case Edit::Set:
            rc = uci_set(cli.ctx, &ptr);
            break;
        case Edit::AddList:
            rc = uci_add_list(cli.ctx, &ptr);
            break;
        case Edit::DelList:
            rc = uci_del_list(cli.ctx, &ptr);
            break;
        case Edit::Delete:
            rc = uci_delete(cli.ctx, &ptr);
            break;
        case Edit::Rename:
            rc = uci_rename(cli.ctx, &ptr);
            break;
        case Edit::Revert:
            rc = uci_revert(cli.ctx, &ptr);
            break;
    }
    return rc == UCI_OK ? 0 : fail(cli, rc);
}

int cmd_add(Cli &cli, const char *package, const char *type) {
    uci_package *p = nullptr;
    if (uci_load(cli.ctx, package, &p) != UCI_OK) return fail(cli, cli.ctx->err);
    uci_section *s = nullptr;
    if (uci_add_section(cli.ctx, p, type, &s) != UCI_OK || !s) return fail(cli, cli.ctx->err);
    std::printf("%s\n", s->e.name);
    return 0;
}

// Packages with pending changes in the save dir.
bool has_changes(Cli &cli, const std::string &name) {
    std::string path = std::string(cli.ctx->savedir) + "/" + name;
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    bool any = std::fgetc(f) != EOF;
    std::fclose(f);
    return any;
}

int cmd_commit(Cli &cli, const char *arg) {
    std::vector<std::string> names;
    if (arg) {
        names.emplace_back(arg);
    } else {
        for (const std::string &n : configs(cli))
            if (has_changes(cli, n)) names.push_back(n);
    }
    int status = 0;
    for (const std::string &n : names) {
        uci_package *p = nullptr;
        if (uci_load(cli.ctx, n.c_str(), &p) != UCI_OK ||
            uci_commit(cli.ctx, &p, false) != UCI_OK) {
            perror_cli(cli);
            status = 1;
        }
    }
    return status;
}

std::string read_text(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// One pending change as `uci changes` lists it (not the change file's own layout):
// "-" before a removal, "+=" / "-=" for list items, "=" for everything else.
void show_change(std::string &out, const std::string &package, const tquci::Change &c) {
    if (c.cmd == tquci::Cmd::Remove) out += '-';
    out += package;
    out += '.';
    out += c.section;
    if (!c.option.empty()) {
        out += '.';
        out += c.option;
    }
    if (c.cmd != tquci::Cmd::Remove && c.has_value) {
        out += c.cmd == tquci::Cmd::ListAdd ? "+=" : c.cmd == tquci::Cmd::ListDel ? "-=" : "=";
        tquci::append_quoted(out, c.value);
    }
    out += '\n';
}

int cmd_changes(Cli &cli, const char *arg) {
    std::vector<std::string> names;
    if (arg) {
        if (!tquci::valid_package(arg)) return fail(cli, UCI_ERR_INVAL);
        names.emplace_back(arg);
    } else {
        names = configs(cli);
    }
    std::vector<std::string> dirs = tquci::state(cli.ctx).delta_dirs;
    dirs.emplace_back(cli.ctx->savedir);
    std::string out;
    for (const std::string &n : names)
        for (const std::string &dir : dirs)
            for (const tquci::Change &c : tquci::parse_changes(n, read_text(dir + "/" + n)))
                show_change(out, n, c);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int cmd_export(Cli &cli, const char *arg) {
    std::vector<std::string> names;
    if (arg)
        names.emplace_back(arg);
    else
        names = configs(cli);
    for (const std::string &n : names) {
        uci_package *p = nullptr;
        if (uci_load(cli.ctx, n.c_str(), &p) != UCI_OK) return fail(cli, cli.ctx->err);
        if (uci_export(cli.ctx, stdout, p, true) != UCI_OK) return fail(cli, cli.ctx->err);
    }
    return 0;
}

int run(Cli &cli, int argc, char **argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        const char *opt = argv[i] + 1;
        if (std::strchr("cdpPft", opt[0]) && opt[1] == '\0') {
            if (i + 1 >= argc) return usage();
            const char *value = argv[++i];
            switch (opt[0]) {
                case 'c':
                    uci_set_confdir(cli.ctx, value);
                    break;
                case 'd':
                    cli.delimiter = value;
                    break;
                case 'p':
                    tquci::state(cli.ctx).delta_dirs.emplace_back(value);
                    break;
                case 'P':
                    uci_set_savedir(cli.ctx, value);
                    break;
                default:
                    return usage();  // -f, -t: not supported here
            }
            continue;
        }
        for (const char *c = opt; *c; ++c) {
            switch (*c) {
                case 'q':
                    cli.quiet = true;
                    break;
                case 's':
                    cli.ctx->flags |= UCI_FLAG_STRICT;
                    break;
                case 'S':
                    cli.ctx->flags &= ~UCI_FLAG_STRICT;
                    break;
                case 'n':
                    cli.ctx->flags |= UCI_FLAG_EXPORT_NAME;
                    break;
                case 'N':
                    cli.ctx->flags &= ~UCI_FLAG_EXPORT_NAME;
                    break;
                case 'X':
                    cli.show_ext = false;
                    break;
                default:
                    return usage();
            }
        }
    }
    if (i >= argc) return usage();
    std::string cmd = argv[i++];
    int rest = argc - i;
    const char *a1 = rest > 0 ? argv[i] : nullptr;
    const char *a2 = rest > 1 ? argv[i + 1] : nullptr;

    if (cmd == "show") return rest <= 1 ? cmd_show(cli, a1) : usage();
    if (cmd == "changes") return rest <= 1 ? cmd_changes(cli, a1) : usage();
    if (cmd == "export") return rest <= 1 ? cmd_export(cli, a1) : usage();
    if (cmd == "commit") return rest <= 1 ? cmd_commit(cli, a1) : usage();
    if (cmd == "add") return rest == 2 ? cmd_add(cli, a1, a2) : usage();
    if (rest != 1) return usage();
    if (cmd == "get") return cmd_get(cli, a1);
    if (cmd == "set") return cmd_edit(cli, Edit::Set, a1);
    if (cmd == "add_list") return cmd_edit(cli, Edit::AddList, a1);
    if (cmd == "del_list") return cmd_edit(cli, Edit::DelList, a1);
    if (cmd == "delete") return cmd_edit(cli, Edit::Delete, a1);
    if (cmd == "rename") return cmd_edit(cli, Edit::Rename, a1);
    if (cmd == "revert") return cmd_edit(cli, Edit::Revert, a1);
    return usage();
}

}  // namespace

int main(int argc, char **argv) {
    Cli cli;
    cli.ctx = uci_alloc_context();
    if (!cli.ctx) {
        std::fputs("uci: Out of memory\n", stderr);
        return 1;
    }
    int rc = 1;
    try {
        rc = run(cli, argc, argv);
    } catch (...) {
        std::fputs("uci: Out of memory\n", stderr);
    }
    if (std::fflush(stdout) != 0) rc = 1;
    uci_free_context(cli.ctx);
    return rc;
}
