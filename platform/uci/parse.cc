// OpenWrt's configuration file layout and the change-file lines: reading and writing.
#include <cstdlib>
#include <cstring>

#include "internal.hpp"

namespace tquci {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits text into statements of words. Quoting as OpenWrt reads it: '...' literal, "..."
// with backslash escapes, bare text where a backslash takes the next byte, '#' starts a
// comment, ';' or a line end ends a statement; pieces side by side make one word.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : t_(text) {}

    enum class Status { Statement, End, Error };

    Status statement(std::vector<std::string> &words) {
        words.clear();
        for (;;) {
            while (pos_ < t_.size() && is_blank(t_[pos_])) ++pos_;
            if (pos_ >= t_.size()) return words.empty() ? Status::End : Status::Statement;
            char c = t_[pos_];
            if (c == '\n' || c == ';') {
                ++pos_;
                if (!words.empty()) return Status::Statement;
                continue;
            }
            if (c == '#') {
                while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
                continue;
            }
            std::string w;
            bool quoted = false;
            if (!word(w, quoted)) return Status::Error;
            if (!w.empty() || quoted) words.push_back(std::move(w));
        }
    }

    // One word at the current place (used for change-file values).
    bool word(std::string &w, bool &quoted) {
        while (pos_ < t_.size()) {
            char c = t_[pos_];
            if (c == '\'') {
                std::size_t close = t_.find('\'', pos_ + 1);
                if (close == std::string_view::npos) return fail("unterminated '");
                w.append(t_.substr(pos_ + 1, close - pos_ - 1));
                pos_ = close + 1;
                quoted = true;
            } else if (c == '"') {
                ++pos_;
                quoted = true;
                for (;;) {
                    if (pos_ >= t_.size()) return fail("unterminated \"");
                    char d = t_[pos_];
                    if (d == '"') {
                        ++pos_;
                        break;
                    }
                    if (d == '\\') {
                        if (pos_ + 1 >= t_.size()) return fail("unterminated \"");
                        std::size_t skip = continuation(pos_ + 1);
                        if (skip) {
                            pos_ += 1 + skip;
                            continue;
                        }
                        w.push_back(t_[pos_ + 1]);
                        pos_ += 2;
                        continue;
                    }
                    w.push_back(d);
                    ++pos_;
                }
            } else if (c == '\\') {
                if (pos_ + 1 >= t_.size()) {
                    ++pos_;
                    continue;
                }
                std::size_t skip = continuation(pos_ + 1);
                if (skip) {
                    pos_ += 1 + skip;
                    continue;
                }
                w.push_back(t_[pos_ + 1]);
                pos_ += 2;
            } else if (is_blank(c) || c == '\n' || c == '#' || c == ';') {
                break;
            } else {
                w.push_back(c);
                ++pos_;
            }
        }
        return true;
    }

    std::size_t pos() const { return pos_; }
    void set_pos(std::size_t p) { pos_ = p; }
    std::string_view text() const { return t_; }
    const std::string &reason() const { return reason_; }

    // Line (1-based) and byte in that line of a position.
    void place(std::size_t at, int &line, int &byte) const {
        line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at && i < t_.size(); ++i)
            if (t_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        byte = static_cast<int>(at - line_start) + 1;
    }

  private:
    // Length of a line end at i (backslash-newline joins lines), 0 when none.
    std::size_t continuation(std::size_t i) const {
        if (i < t_.size() && t_[i] == '\n') return 1;
        if (i + 1 < t_.size() && t_[i] == '\r' && t_[i + 1] == '\n') return 2;
        return 0;
    }

    bool fail(const char *why) {
        reason_ = why;
        return false;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
    std::string reason_;
};

// Values are kept as C texts: a zero byte in a damaged file ends the value there, and the
// emptiness rules see what is kept.
std::string_view c_text(std::string_view value) {
    std::size_t zero = value.find('\0');
    return zero == std::string_view::npos ? value : value.substr(0, zero);
}

bool keyword(const std::string &w, const char *longform) {
    return w == longform || (w.size() == 1 && w[0] == longform[0]);
}

// One statement applied to the package; nullptr reason on success.
const char *apply_statement(uci_package *p, const std::vector<std::string> &w, bool strict,
                            uci_section *&current) {
    const std::string &kw = w[0];
    if (keyword(kw, "package")) {
        if (w.size() != 2) return w.size() < 2 ? "package name missing" : "too many arguments";
        if (!valid_package(w[1])) return "invalid package name";
        return nullptr;
    }
    if (keyword(kw, "config")) {
        if (w.size() < 2) return "section type missing";
        if (w.size() > 3) return "too many arguments";
        if (!valid_type(w[1])) return "invalid section type";
        std::string_view name = w.size() == 3 ? std::string_view(w[2]) : std::string_view();
        if (!name.empty() && !valid_name(name)) return "invalid section name";
        if (!name.empty()) {
            if (uci_section *s = find_section(p, name)) {
                if (std::strcmp(s->type, w[1].c_str()) != 0) {
                    if (strict) return "section of different type overwrites prior section";
                    char *type = dup_text(w[1]);
                    std::free(s->type);
                    s->type = type;
                }
                current = s;  // a repeated name merges into the first, which keeps its place
                return nullptr;
            }
        }
        current = section_new(p, w[1], name);
        return nullptr;
    }
    bool is_option = keyword(kw, "option");
    if (is_option || keyword(kw, "list")) {
        if (w.size() < 2) return "option name missing";
        if (w.size() > 3) return "too many arguments";
        if (!valid_name(w[1])) return "invalid option name";
        if (!current) return "option/list command found before the first section";
        std::string_view value = w.size() == 3 ? c_text(w[2]) : std::string_view();
        if (is_option) {
            // An empty option is not an option: it neither sets nor clears.
            if (!value.empty()) option_set_string(current, w[1], value);
        } else {
            option_add_item(current, w[1], value);
        }
        return nullptr;
    }
    return "invalid command";
}

bool needs_quotes(std::string_view text) {
    for (char c : text)
        if (is_blank(c) || c == '\n' || c == '\'' || c == '"' || c == '\\' || c == '#' || c == ';')
            return true;
    return text.empty();
}

}  // namespace

bool parse_file(uci_package *p, std::string_view text, bool strict, ParseError &err) {
    Lexer lx(text);
    std::vector<std::string> words;
    uci_section *current = nullptr;
    for (;;) {
        std::size_t start = lx.pos();
        while (start < text.size() && (is_blank(text[start]) || text[start] == '\n')) ++start;
        Lexer::Status st = lx.statement(words);
        if (st == Lexer::Status::End) return true;
        const char *reason = nullptr;
        std::size_t at = start;
        if (st == Lexer::Status::Error) {
            reason = lx.reason().c_str();
            at = lx.pos();
        } else {
            reason = apply_statement(p, words, strict, current);
        }
        if (!reason) continue;
        if (strict) {
            err.reason = reason;
            lx.place(at, err.line, err.byte);
            return false;
        }
        if (st == Lexer::Status::Error) return true;  // the rest of the file is one bad quote
    }
}

void append_quoted(std::string &out, std::string_view value) {
    out.push_back('\'');
    for (char c : value) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
}

void export_package(std::string &out, uci_package *p, bool header, bool anonymous_names) {
    if (header) {
        out.append("package ");
        out.append(p->e.name);
        out.push_back('\n');  // each section begins with its own blank line
    }
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        out.append("\nconfig ");
        // Types are written bare as OpenWrt does; one that would not read back bare is
        // quoted.
        if (needs_quotes(s->type))
            append_quoted(out, s->type);
        else
            out.append(s->type);
        if (!s->anonymous || anonymous_names) {
            out.push_back(' ');
            append_quoted(out, se->name);
        }
        out.push_back('\n');
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            const char *kind = o->type == UCI_TYPE_LIST ? "\tlist " : "\toption ";
            for (std::string_view v : option_values(o)) {
                out.append(kind);
                out.append(oe->name);
                out.push_back(' ');
                append_quoted(out, v);
                out.push_back('\n');
            }
        }
    }
    out.push_back('\n');
}

// ---- Change files ----------------------------------------------------------------------

void format_change(std::string &out, std::string_view package, const Change &c) {
    switch (c.cmd) {
        case Cmd::Remove:
            out.push_back('-');
            break;
        case Cmd::Rename:
            out.push_back('@');
            break;
        case Cmd::ListAdd:
            out.push_back('|');
            break;
        case Cmd::ListDel:
            out.push_back('~');
            break;
        case Cmd::AddSection:
            out.push_back('+');
            break;
        case Cmd::Reorder:
            out.push_back('^');
            break;
        case Cmd::Set:
            break;
    }
    out.append(package);
    out.push_back('.');
    out.append(c.section);
    if (!c.option.empty()) {
        out.push_back('.');
        out.append(c.option);
    }
    if (c.has_value) {
        out.push_back('=');
        append_quoted(out, c.value);
    }
    out.push_back('\n');
}

std::vector<Change> parse_changes(std::string_view package, std::string_view text) {
    std::vector<Change> out;
    Lexer lx(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (is_blank(text[pos]) || text[pos] == '\n')) ++pos;
        if (pos >= text.size()) break;
        Change c;
        switch (text[pos]) {
            case '-':
                c.cmd = Cmd::Remove;
                ++pos;
                break;
            case '@':
                c.cmd = Cmd::Rename;
                ++pos;
                break;
            case '|':
                c.cmd = Cmd::ListAdd;
                ++pos;
                break;
            case '+':
                c.cmd = Cmd::AddSection;
                ++pos;
                break;
            case '^':
                c.cmd = Cmd::Reorder;
                ++pos;
                break;
            case '~':
                c.cmd = Cmd::ListDel;
                ++pos;
                break;
            default:
                break;
        }
        std::size_t end = text.find_first_of("=\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view key = text.substr(pos, end - pos);
        bool ok = true;
        if (end < text.size() && text[end] == '=') {
            lx.set_pos(end + 1);
            bool quoted = false;
            ok = lx.word(c.value, quoted);
            c.value.resize(c_text(c.value).size());
            c.has_value = true;
            pos = lx.pos();
            // Anything after the value on its line makes the entry unreadable.
            while (pos < text.size() && is_blank(text[pos])) ++pos;
            if (pos < text.size() && text[pos] != '\n') ok = false;
        } else {
            pos = end;
        }
        if (!ok) {
            std::size_t nl = text.find('\n', pos);
            pos = nl == std::string_view::npos ? text.size() : nl + 1;
            continue;
        }
        // package.section[.option]
        std::size_t d1 = key.find('.');
        if (d1 == std::string_view::npos || key.substr(0, d1) != package) continue;
        std::string_view rest = key.substr(d1 + 1);
        std::size_t d2 = rest.find('.');
        c.section.assign(rest.substr(0, d2));
        if (d2 != std::string_view::npos) c.option.assign(rest.substr(d2 + 1));
        if (!valid_name(c.section) || (d2 != std::string_view::npos && !valid_name(c.option)))
            continue;
        // As the library reads them: every command but a removal needs a value, list
        // commands an option, section commands none.
        if (c.cmd != Cmd::Remove && !c.has_value) continue;
        bool list_cmd = c.cmd == Cmd::ListAdd || c.cmd == Cmd::ListDel;
        if ((list_cmd && c.option.empty()) || (c.cmd == Cmd::Reorder && !c.option.empty()))
            continue;
        if (c.cmd == Cmd::AddSection && !c.option.empty()) c.cmd = Cmd::Set;
        out.push_back(std::move(c));
    }
    return out;
}

bool split_statements(std::string_view text, std::vector<std::vector<std::string>> &out) {
    Lexer lx(text);
    std::vector<std::string> words;
    for (;;) {
        Lexer::Status st = lx.statement(words);
        if (st == Lexer::Status::End) return true;
        if (st == Lexer::Status::Error) return false;
        out.push_back(words);
    }
}

}  // namespace tquci
