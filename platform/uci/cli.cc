// The `uci` command: OpenWrt's commands, options, output formats and exit codes over the
// store.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"

namespace {

constexpr int kUsage = 255;          // unknown command or wrong arguments: the usage text follows
constexpr int kExit = 254;           // "exit" in a batch
constexpr std::size_t kMaxArgs = 4;  // a batch command has fewer words

struct Cli {
    uci_context *ctx = nullptr;
    std::string name = "uci";  // prefix of messages
    bool quiet = false;
    bool show_ext = true;   // uci show names anonymous sections @type[i]
    bool nocommit = false;  // -P: commit leaves the changes staged
    bool merge = false;     // -m
    bool in_batch = false;
    std::string delimiter = " ";
    FILE *input = stdin;
};

void perror_cli(Cli &cli) {
    if (!cli.quiet) uci_perror(cli.ctx, cli.name.c_str());
}

int fail(Cli &cli, int err) {
    cli.ctx->err = err;
    perror_cli(cli);
    return 1;
}

void error_text(Cli &cli, const char *text) {
    if (!cli.quiet) std::fputs(text, stderr);
}

void usage(Cli &cli) {
    std::fprintf(
        stderr,
        "Usage: %s [<options>] <command> [<arguments>]\n\n"
        "Commands:\n"
        "\tbatch\n"
        "\texport     [<config>]\n"
        "\timport     [<config>]\n"
        "\tchanges    [<config>]\n"
        "\tcommit     [<config>]\n"
        "\tadd        <config> <section-type>\n"
        "\tadd_list   <config>.<section>.<option>=<string>\n"
        "\tdel_list   <config>.<section>.<option>=<string>\n"
        "\tshow       [<config>[.<section>[.<option>]]]\n"
        "\tget        <config>.<section>[.<option>]\n"
        "\tset        <config>.<section>[.<option>]=<value>\n"
        "\tdelete     <config>[.<section>[[.<option>][=<id>]]]\n"
        "\trename     <config>.<section>[.<option>]=<name>\n"
        "\trevert     <config>[.<section>[.<option>]]\n"
        "\treorder    <config>.<section>=<position>\n"
        "\n"
        "Options:\n"
        "\t-c <path>  set the search path for config files (default: /etc/config)\n"
        "\t-C <path>  set the search path for config override files (default: /var/run/uci)\n"
        "\t-d <str>   set the delimiter for list values in uci show\n"
        "\t-f <file>  use <file> as input instead of stdin\n"
        "\t-m         when importing, merge data into an existing package\n"
        "\t-n         name unnamed sections on export (default)\n"
        "\t-N         don't name unnamed sections\n"
        "\t-p <path>  add a search path for config change files\n"
        "\t-P <path>  add a search path for config change files and use as default\n"
        "\t-t <path>  set save path for config change files\n"
        "\t-q         quiet mode (don't print error messages)\n"
        "\t-s         force strict mode (stop on parser errors, default)\n"
        "\t-S         disable strict mode\n"
        "\t-X         do not use extended syntax on 'show'\n"
        "\n",
        cli.name.c_str());
}

// ---- show, get ------------------------------------------------------------------------

void append_value(std::string &out, std::string_view v, bool quote) {
    if (quote)
        tquci::append_quoted(out, v);
    else
        out.append(v);
}

// An option's value as show (quoted) and get (plain; list items holding blanks quoted)
// print it.
std::string value_text(Cli &cli, const uci_option *o, bool quote) {
    std::string out;
    if (o->type == UCI_TYPE_STRING) {
        append_value(out, o->v.string, quote);
    } else {
        bool first = true;
        for (std::string_view v : tquci::option_values(o)) {
            if (!first) out += cli.delimiter;
            first = false;
            append_value(out, v, quote || v.find_first_of(" \t\r\n") != std::string_view::npos);
        }
    }
    out += '\n';
    return out;
}

std::string section_label(Cli &cli, uci_section *s) {
    if (!s->anonymous || !cli.show_ext) return s->e.name;
    return "@" + std::string(s->type) + "[" + std::to_string(tquci::typed_index(s)) + "]";
}

void put(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void show_option(Cli &cli, const std::string &label, uci_option *o) {
    put(std::string(o->section->package->e.name) + "." + label + "." + o->e.name + "=" +
        value_text(cli, o, true));
}

void show_section(Cli &cli, uci_section *s, const std::string &label) {
    put(std::string(s->package->e.name) + "." + label + "=" + s->type + "\n");
    uci_element *e;
    uci_foreach_element(&s->options, e) show_option(cli, label, uci_to_option(e));
}

void show_package(Cli &cli, uci_package *p) {
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        show_section(cli, s, section_label(cli, s));
    }
}

// ---- changes --------------------------------------------------------------------------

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
    if (c.cmd != tquci::Cmd::Remove) {
        out += c.cmd == tquci::Cmd::ListAdd ? "+=" : c.cmd == tquci::Cmd::ListDel ? "-=" : "=";
        tquci::append_quoted(out, c.value);
    }
    out += '\n';
}

void show_changes(Cli &cli, const std::string &package) {
    const std::vector<std::string> dirs = tquci::change_dirs(cli.ctx);
    std::string out;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        std::string text = read_text(dirs[i] + "/" + package);
        if (i + 1 == dirs.size())
            text.erase(0, tquci::committed_change_bytes(cli.ctx, package, text));
        for (const tquci::Change &c : tquci::parse_changes(package, text))
            show_change(out, package, c);
    }
    put(out);
}

// ---- commands -------------------------------------------------------------------------

enum class Cmd {
    Get,
    Set,
    AddList,
    DelList,
    Del,
    Rename,
    Revert,
    Reorder,
    Show,
    Changes,
    Export,
    Commit,
    Add,
    Import,
    Help,
    Batch,
    Unknown
};

Cmd command(const char *word) {
    struct Name {
        const char *text;
        Cmd cmd;
    } static const names[] = {
        {"batch", Cmd::Batch},   {"show", Cmd::Show},        {"changes", Cmd::Changes},
        {"export", Cmd::Export}, {"commit", Cmd::Commit},    {"get", Cmd::Get},
        {"set", Cmd::Set},       {"ren", Cmd::Rename},       {"rename", Cmd::Rename},
        {"revert", Cmd::Revert}, {"reorder", Cmd::Reorder},  {"del", Cmd::Del},
        {"delete", Cmd::Del},    {"import", Cmd::Import},    {"help", Cmd::Help},
        {"add", Cmd::Add},       {"add_list", Cmd::AddList}, {"del_list", Cmd::DelList},
    };
    for (const Name &n : names)
        if (strcasecmp(word, n.text) == 0) return n.cmd;
    return Cmd::Unknown;
}

std::vector<std::string> configs(Cli &cli) {
    std::vector<std::string> out;
    char **list = nullptr;
    if (uci_list_configs(cli.ctx, &list) != UCI_OK || !list) return out;
    for (char **n = list; *n; ++n) out.emplace_back(*n);
    std::free(list);
    return out;
}

int package_cmd(Cli &cli, Cmd cmd, const std::string &arg) {
    std::string key(arg);
    uci_ptr ptr{};
    if (uci_lookup_ptr(cli.ctx, &ptr, key.data(), true) != UCI_OK) {
        perror_cli(cli);
        return 1;
    }
    int ret = 0;
    switch (cmd) {
        case Cmd::Changes:
            show_changes(cli, ptr.p->e.name);
            break;
        case Cmd::Commit:
            if (cli.nocommit) break;
            if (uci_commit(cli.ctx, &ptr.p, false) != UCI_OK) {
                perror_cli(cli);
                ret = 1;
            }
            break;
        case Cmd::Export:
            if (uci_export(cli.ctx, stdout, ptr.p, true) != UCI_OK) ret = 1;
            break;
        default:  // show
            if (!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE)) {
                ret = fail(cli, UCI_ERR_NOTFOUND);
            } else if (ptr.o) {
                show_option(cli, ptr.s->e.name, ptr.o);
            } else if (ptr.s) {
                show_section(cli, ptr.s, ptr.s->e.name);
            } else {
                show_package(cli, ptr.p);
            }
            break;
    }
    if (ptr.p) uci_unload(cli.ctx, ptr.p);
    return ret;
}

int package_cmds(Cli &cli, Cmd cmd, int argc, char **argv) {
    if (argc > 2) return kUsage;
    if (argc == 2) return package_cmd(cli, cmd, argv[1]);
    // Every package; one that fails is reported and the others still run.
    for (const std::string &name : configs(cli)) package_cmd(cli, cmd, name);
    return 0;
}

int section_cmd(Cli &cli, Cmd cmd, int argc, char **argv) {
    if (argc != 2) return kUsage;
    std::string key(argv[1]);
    uci_ptr ptr{};
    if (uci_lookup_ptr(cli.ctx, &ptr, key.data(), true) != UCI_OK) {
        perror_cli(cli);
        return 1;
    }
    if (ptr.value && (cmd == Cmd::Get || cmd == Cmd::Revert)) return 1;
    int rc = UCI_OK;
    switch (cmd) {
        case Cmd::Get:
            if (!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE)) return fail(cli, UCI_ERR_NOTFOUND);
            if (ptr.o)
                put(value_text(cli, ptr.o, false));
            else if (ptr.s)
                put(std::string(ptr.s->type) + "\n");
            return 0;
        case Cmd::Revert:
            uci_revert(cli.ctx, &ptr);
            return 0;
        case Cmd::Rename:
            rc = uci_rename(cli.ctx, &ptr);
            break;
        case Cmd::Set:
            rc = uci_set(cli.ctx, &ptr);
            break;
        case Cmd::AddList:
            rc = uci_add_list(cli.ctx, &ptr);
            break;
        case Cmd::DelList:
            rc = uci_del_list(cli.ctx, &ptr);
            break;
        case Cmd::Reorder:
            if (!ptr.s || !ptr.value) return fail(cli, UCI_ERR_NOTFOUND);
            rc = uci_reorder_section(cli.ctx, ptr.s,
                                     static_cast<int>(std::strtoul(ptr.value, nullptr, 10)));
            break;
        default: {  // delete
            int index = 0;
            if (ptr.value && std::sscanf(ptr.value, "%d", &index) != 1) return 1;
            rc = uci_delete(cli.ctx, &ptr);
            break;
        }
    }
    if (rc == UCI_OK && ptr.p) rc = uci_save(cli.ctx, ptr.p);
    return rc == UCI_OK ? 0 : fail(cli, rc);
}

int add_cmd(Cli &cli, int argc, char **argv) {
    if (argc != 3) return kUsage;
    uci_package *p = nullptr;
    uci_section *s = nullptr;
    int rc = uci_load(cli.ctx, argv[1], &p);
    if (rc == UCI_OK) rc = uci_add_section(cli.ctx, p, argv[2], &s);
    if (rc == UCI_OK) rc = uci_save(cli.ctx, p);
    if (rc != UCI_OK)
        perror_cli(cli);
    else if (s)
        std::printf("%s\n", s->e.name);
    return rc;  // the library's error number is the exit status
}

std::string read_input(Cli &cli) {
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, cli.input)) > 0) text.append(buf, n);
    return text;
}

// The text of each package of an import: after "package <name>" statements, or the whole
// input for the package named on the command line.
int import_cmd(Cli &cli, int argc, char **argv) {
    if (argc > 2) return kUsage;
    if (argc < 2 && cli.merge) return kUsage;
    if (cli.merge) {
        error_text(cli, "uci: merging an import is not supported\n");
        return 1;
    }
    std::string text = read_input(cli);
    std::vector<std::pair<std::string, std::string>> parts;
    if (argc == 2) {
        parts.emplace_back(argv[1], text);
    } else {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string_view line(text.data() + pos, end - pos);
            std::size_t b = line.find_first_not_of(" \t");
            if (b != std::string_view::npos && line.substr(b, 8) == "package ") {
                std::vector<std::vector<std::string>> words;
                if (tquci::split_statements(line, words) && !words.empty() && words[0].size() == 2)
                    parts.emplace_back(words[0][1], "");
            } else if (!parts.empty()) {
                parts.back().second.append(line);
            }
            pos = end;
        }
    }
    for (auto &[name, body] : parts) {
        if (!tquci::valid_package(name)) return fail(cli, UCI_ERR_INVAL);
        uci_package *p = tquci::package_new(cli.ctx, name);
        tquci::ParseError err;
        int rc = UCI_OK;
        if (!tquci::parse_file(p, body, (cli.ctx->flags & UCI_FLAG_STRICT) != 0, err)) {
            tquci::state(cli.ctx).parse_error = err;
            rc = UCI_ERR_PARSE;
        } else {
            rc = tquci::write_package(cli.ctx, p);
        }
        tquci::package_free(p);
        if (rc != UCI_OK) return fail(cli, rc);
    }
    return 0;
}

int run_cmd(Cli &cli, int argc, char **argv);

int batch(Cli &cli) {
    cli.in_batch = true;
    std::vector<std::vector<std::string>> statements;
    bool complete = tquci::split_statements(read_input(cli), statements);
    for (std::vector<std::string> &words : statements) {
        if (words.size() >= kMaxArgs) {  // the command and at most two arguments
            error_text(cli, "Too many arguments\n");
            continue;
        }
        if (strcasecmp(words[0].c_str(), "exit") == 0) break;
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int rc = run_cmd(cli, static_cast<int>(words.size()), argv.data());
        if (rc == kExit) break;
        if (rc == kUsage) error_text(cli, "Unknown command\n");
        // Every command reads the packages afresh.
        uci_element *e, *tmp;
        uci_foreach_element_safe(&cli.ctx->root, tmp, e) uci_unload(cli.ctx, uci_to_package(e));
    }
    if (!complete) fail(cli, UCI_ERR_PARSE);
    cli.in_batch = false;
    return 0;
}

int run_cmd(Cli &cli, int argc, char **argv) {
    Cmd cmd = command(argv[0]);
    switch (cmd) {
        case Cmd::Batch:
            return cli.in_batch ? kUsage : batch(cli);
        case Cmd::Get:
        case Cmd::Set:
        case Cmd::AddList:
        case Cmd::DelList:
        case Cmd::Del:
        case Cmd::Rename:
        case Cmd::Revert:
        case Cmd::Reorder:
            return section_cmd(cli, cmd, argc, argv);
        case Cmd::Show:
        case Cmd::Changes:
        case Cmd::Export:
        case Cmd::Commit:
            return package_cmds(cli, cmd, argc, argv);
        case Cmd::Import:
            return import_cmd(cli, argc, argv);
        case Cmd::Add:
            return add_cmd(cli, argc, argv);
        case Cmd::Help:
            usage(cli);
            return 0;
        default:
            return kUsage;
    }
}

// Options as the device's getopt reads them: up to the first word that is not one.
// 0 and *next set, or the exit status when the command must end here.
int options(Cli &cli, int argc, char **argv, int *next) {
    int i = 1;
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') break;
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        for (const char *c = arg + 1; *c; ++c) {
            if (std::strchr("cCdfpPt", *c)) {
                const char *value = c[1] ? c + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!value) {
                    if (!cli.quiet)
                        std::fprintf(stderr, "%s: option requires an argument: %c\n", argv[0], *c);
                    usage(cli);
                    return 0;
                }
                switch (*c) {
                    case 'c':
                        uci_set_confdir(cli.ctx, value);
                        break;
                    case 'C':
                        break;  // no override files here
                    case 'd':
                        cli.delimiter = value;
                        break;
                    case 'f':
                        if (cli.input != stdin) {
                            error_text(cli, "Too many input files.\n");
                            return 1;
                        }
                        cli.input = std::fopen(value, "re");
                        if (!cli.input) {
                            cli.input = stdin;
                            if (!cli.quiet) std::fprintf(stderr, "uci: %s", std::strerror(errno));
                            return 1;
                        }
                        break;
                    case 'p':
                        tquci::state(cli.ctx).delta_dirs.emplace_back(value);
                        break;
                    case 'P':
                        // The save directory so far is still read: what it holds stays seen.
                        tquci::state(cli.ctx).delta_dirs.emplace_back(cli.ctx->savedir);
                        uci_set_savedir(cli.ctx, value);
                        cli.nocommit = true;
                        break;
                    default:  // t
                        uci_set_savedir(cli.ctx, value);
                        break;
                }
                break;  // the rest of the word was the value
            }
            switch (*c) {
                case 'm':
                    cli.merge = true;
                    break;
                case 'q':
                    cli.quiet = true;
                    break;
                case 's':
                    cli.ctx->flags |= UCI_FLAG_STRICT;
                    break;
                case 'S':
                    cli.ctx->flags &= ~UCI_FLAG_STRICT;
                    cli.ctx->flags |= UCI_FLAG_PERROR;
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
                    std::fprintf(stderr, "%s: unrecognized option: %c\n", argv[0], *c);
                    usage(cli);
                    return 0;
            }
        }
    }
    *next = i;
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    Cli cli;
    cli.ctx = uci_alloc_context();
    if (!cli.ctx) {
        std::fputs("uci: Out of memory\n", stderr);
        return 1;
    }
    if (argc > 0 && argv[0][0]) {
        const char *slash = std::strrchr(argv[0], '/');
        cli.name = slash ? slash + 1 : argv[0];
    }
    int rc = 1;
    try {
        int next = 0;
        rc = options(cli, argc, argv, &next);
        if (rc < 0) {
            if (next >= argc) {
                usage(cli);
                rc = 0;
            } else {
                rc = run_cmd(cli, argc - next, argv + next);
                if (rc == kUsage) usage(cli);
            }
        }
    } catch (...) {
        std::fputs("uci: Out of memory\n", stderr);
        rc = 1;
    }
    if (cli.input != stdin) std::fclose(cli.input);
    if (std::fflush(stdout) != 0) rc = 1;
    uci_free_context(cli.ctx);
    return rc;
}
