// Text helpers for tool output, files and names: pieces, lines, fields, cases, comparisons.
// No I/O; views point into the text they were given.
#ifndef TQTEXT_HPP
#define TQTEXT_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tq {

// What awk's default field splitting skips (and a line end left by "\r\n").
inline constexpr std::string_view kBlanks = " \t\r\n";

// The first max characters of text.
inline std::string_view cut(std::string_view text, std::size_t max) {
    return text.substr(0, text.size() < max ? text.size() : max);
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Calls fn(line) for each line of text (without its '\n'), each cut to `max` characters.
// A fn that answers bool stops the walk by answering false.
template <typename Fn>
void for_each_line(std::string_view text, std::size_t max, Fn &&fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = cut(text.substr(pos, eol - pos), max);
        pos = eol + 1;
        if constexpr (std::is_same_v<std::invoke_result_t<Fn &, std::string_view>, bool>) {
            if (!fn(line)) return;
        } else {
            fn(line);
        }
    }
}

// The pieces of text between runs of separators (blanks by default, as awk splits);
// empty pieces do not count.
inline std::vector<std::string_view> fields(std::string_view text,
                                            std::string_view separators = kBlanks) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(separators, pos)) != std::string_view::npos) {
        std::size_t end = text.find_first_of(separators, pos);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Field n (from 1) as fields() counts them; "" when there are fewer.
inline std::string_view field(std::string_view text, std::size_t n,
                              std::string_view separators = kBlanks) {
    std::size_t pos = 0;
    for (std::size_t i = 1;
         (pos = text.find_first_not_of(separators, pos)) != std::string_view::npos; ++i) {
        std::size_t end = text.find_first_of(separators, pos);
        if (end == std::string_view::npos) end = text.size();
        if (i == n) return text.substr(pos, end - pos);
        pos = end;
    }
    return {};
}

// The first line of text without its line end ("\n" or "\r\n"), cut to max characters.
inline std::string_view first_line(std::string_view text,
                                   std::size_t max = std::string_view::npos) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return cut(line, max);
}

// Text without the white space around it.
inline std::string_view trim(std::string_view text) {
    constexpr std::string_view kWhite = " \t\r\n\v\f";
    std::size_t b = text.find_first_not_of(kWhite);
    if (b == std::string_view::npos) return {};
    return text.substr(b, text.find_last_not_of(kWhite) - b + 1);
}

// A UCI section (or option) name: ASCII letters, digits and '_', at least one. Nothing
// else may become part of a UCI key.
inline bool is_section_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// ASCII letters changed, everything else kept.
inline std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

inline std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::string blanks_to_underscores(std::string text) {
    for (char &c : text)
        if (c == ' ') c = '_';
    return text;
}

// Value of a hexadecimal text of one to seven digits; -1 for anything else.
inline int hex_value(std::string_view text) noexcept {
    if (text.empty() || text.size() > 7) return -1;
    int v = 0;
    for (char c : text) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= c - '0';
        else if (c >= 'a' && c <= 'f')
            v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v |= c - 'A' + 10;
        else
            return -1;
    }
    return v;
}

// Equality of the first n bytes whose time does not depend on where they differ.
inline bool digest_equal(const char *a, const char *b, std::size_t n) noexcept {
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i)
        diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

}  // namespace tq

#endif
