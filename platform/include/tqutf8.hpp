// UTF-8 for answers: texts from files and tools may hold bytes that are not UTF-8, which a
// JSON reader refuses. Such bytes are shown in iw's own escaped form "\xNN", which
// unescape_hex undoes.
#ifndef TQUTF8_HPP
#define TQUTF8_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace tq {

// Length of the well-formed UTF-8 sequence that starts at s[i] (no overlong form, no
// surrogate, at most U+10FFFF); 0 when the bytes there form none.
inline std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
    return n;
}

inline bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// s with each byte that belongs to no well-formed UTF-8 sequence written as "\xNN"
// (lower-case hexadecimal digits, as iw prints them); inside JSON text, where that
// backslash must itself be escaped, mark is "\\\\x".
inline std::string escape_non_utf8(std::string_view s, std::string_view mark = "\\x") {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = utf8_sequence(s, i)) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i++]);
        out.append(mark);
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
    return out;
}

// s with every "\xNN" (two hexadecimal digits, either case) replaced by that byte.
inline std::string unescape_hex(std::string_view s) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && digit(s[i + 2]) >= 0 &&
            digit(s[i + 3]) >= 0) {
            out += static_cast<char>(digit(s[i + 2]) * 16 + digit(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace tq

#endif
