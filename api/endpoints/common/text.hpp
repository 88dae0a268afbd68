// General text helpers of the endpoints: pieces of tool output, cases, comparisons. No I/O.
#ifndef API_ENDPOINTS_COMMON_TEXT_HPP
#define API_ENDPOINTS_COMMON_TEXT_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace endpoints {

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

// Words separated by blanks and tabs, as awk's default field splitting sees them.
inline std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r'))
            ++pos;
        std::size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        if (end > pos) out.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// First line of text without its line end, cut to max.
inline std::string first_line(std::string_view text, std::size_t max) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(cut(line, max));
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

}  // namespace endpoints

#endif
