// Checks and conversions of C texts: addresses, interface names, numbers, case, splitting.
#include <cctype>
#include <cstring>

#include "tqutil.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int str_check_ifname_format(const char *text) {
    if (!text || !*text || text[0] == '-') return 0;
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) return 0;
    size_t n = 0;
    for (const char *p = text; *p; ++p, ++n) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
                        c == '.' || c == '_' || c == '-';
        if (!ok || n >= 15) return 0;
    }
    return 1;
}

// A number with a leading zero ("01") is refused: inet_aton and the shell tools read it as
// octal, so the same text would mean different addresses to different readers.
extern "C" int str_check_ip_format(const char *text) {
    if (!text) return 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return 0;
            ++p;
        }
        if (!is_digit(*p)) return 0;
        if (*p == '0' && is_digit(p[1])) return 0;
        int value = 0, digits = 0;
        while (is_digit(*p)) {
            if (++digits > 3) return 0;
            value = value * 10 + (*p - '0');
            ++p;
        }
        if (value > 255) return 0;
    }
    return *p == '\0' ? 1 : 0;
}

extern "C" int check_str_is_number(const char *text) {
    if (!text) return 0;
    const char *p = text;
    if (*p == '-') ++p;
    if (!is_digit(*p)) return 0;
    while (is_digit(*p)) ++p;
    return *p == '\0' ? 1 : 0;
}

extern "C" int check_str_start_with(const char *text, const char *prefix) {
    if (!text || !prefix) return 0;
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

extern "C" int check_str_end_with(const char *text, const char *suffix) {
    if (!text || !suffix) return 0;
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return m <= n && std::memcmp(text + n - m, suffix, m) == 0 ? 1 : 0;
}

// One or two hexadecimal digits, nothing else.
extern "C" int str_to_int(const char *hex) {
    if (!hex || !hex[0]) return -1;
    int high = hex_value(hex[0]);
    if (high < 0) return -1;
    if (!hex[1]) return high;
    int low = hex_value(hex[1]);
    if (low < 0 || hex[2]) return -1;
    return high * 16 + low;
}

extern "C" char *str_to_lower(char *text) {
    if (!text) return text;
    for (char *p = text; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

extern "C" char *str_to_upper(char *text) {
    if (!text) return text;
    for (char *p = text; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

// Moves the kept part to the start, so that the text stays where the caller allocated it.
extern "C" char *str_trim_white_space(char *text) {
    if (!text) return text;
    size_t start = 0, end = std::strlen(text);
    while (start < end && is_white(text[start])) ++start;
    while (end > start && is_white(text[end - 1])) --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
    return text;
}

extern "C" int split_string(char *text, const char *delimiters, char **pieces, int max_pieces) {
    if (!text || !delimiters || !pieces || max_pieces <= 0) return 0;
    int count = 0;
    char *p = text;
    while (count < max_pieces) {
        p += std::strspn(p, delimiters);
        if (!*p) break;
        pieces[count++] = p;
        p += std::strcspn(p, delimiters);
        if (!*p) break;
        *p++ = '\0';
    }
    return count;
}
