// Pure rules of the firmware endpoints: version comparisons, the firmware list's columns,
// the flash partition size, the progress figure and URL checks. No I/O.
#ifndef API_ENDPOINTS_FIRMWARE_FIRMWARE_RULES_HPP
#define API_ENDPOINTS_FIRMWARE_FIRMWARE_RULES_HPP

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tqpath.hpp"
#include "tqtext.hpp"

namespace firmware {

using tq::field;
using tq::first_line;

// A version part is held in a cleared 10-byte buffer: 9 characters at most.
constexpr std::size_t kVersionPartMax = 9;
// "/firmware/info" holds each version text in 20 bytes.
constexpr std::size_t kInfoVersionMax = 19;
// The option that overrides the directory is read into 100 bytes.
constexpr std::size_t kFirmwarePathSize = 100;

struct VersionParts {
    double first = 0, second = 0;
};

inline double part_value(std::string_view text) {
    std::string part(text.substr(0, kVersionPartMax));
    return std::atof(part.c_str());
}

// The installed version: the first "-" (not at position 0) splits it; the second part ends
// at the last "-" after that when there is one, else at the end.
inline VersionParts installed_version_parts(std::string_view v) {
    std::size_t dash = v.size() > 1 ? v.find('-', 1) : std::string_view::npos;
    if (dash == std::string_view::npos) return {part_value(v), 0};
    std::size_t last = v.rfind('-');
    std::size_t end = last > dash ? last : v.size();
    return {part_value(v.substr(0, dash)), part_value(v.substr(dash + 1, end - dash - 1))};
}

// The listed version at the start of the list's first line: split at the first "-" (or at
// the first tab, or the end, when no "-" comes before it); the second part stops at a
// second "-", a tab or the end.
inline VersionParts listed_version_parts(std::string_view line) {
    std::size_t n = line.find('\0');
    if (n != std::string_view::npos) line = line.substr(0, n);
    std::size_t split = std::string_view::npos, stop = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '-') {
            if (split != std::string_view::npos) {
                stop = i;
                break;
            }
            split = i;
        } else if (c == '\t') {
            if (split == std::string_view::npos) split = i;
            stop = i;
            break;
        }
    }
    if (split == std::string_view::npos) split = line.size();
    std::string_view second = split < stop ? line.substr(split + 1, stop - split - 1) : "";
    return {part_value(line.substr(0, split)), part_value(second)};
}

inline bool online_has_new(const VersionParts &installed, const VersionParts &listed) {
    return installed.first < listed.first ||
           (installed.first == listed.first && installed.second < listed.second);
}

// "/firmware/info": the leading numbers (strtod), then the rests of the texts.
inline bool info_has_new(const std::string &current, const std::string &latest) {
    char *cur_rest = nullptr, *lat_rest = nullptr;
    double cur = std::strtod(current.c_str(), &cur_rest);
    double lat = std::strtod(latest.c_str(), &lat_rest);
    return cur < lat || (cur == lat && std::strcmp(cur_rest, lat_rest) < 0);
}

// Column 1 of the first line of the list that contains the digest; "" when none does.
inline std::string_view version_of_digest(std::string_view list, std::string_view digest) {
    if (digest.empty()) return {};
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t eol = list.find('\n', pos);
        if (eol == std::string_view::npos) eol = list.size();
        std::string_view line = list.substr(pos, eol - pos);
        if (line.find(digest) != std::string_view::npos) return field(line, 1);
        pos = eol + 1;
    }
    return {};
}

// Flash partition size from /proc/mtd: column 2 of the first line holding "firmware",
// else of the first holding "ubi", read as hexadecimal; 0 when neither gives a value.
inline int32_t mtd_partition_size(std::string_view mtd) {
    for (std::string_view word : {"firmware", "ubi"}) {
        std::string size;
        tq::for_each_line(mtd, mtd.size(), [&](std::string_view line) {
            if (line.find(word) == std::string_view::npos) return true;
            size = field(line, 2);  // the first line with the word decides
            return false;
        });
        if (!size.empty())
            return static_cast<int32_t>(
                static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 16)));
    }
    return 0;
}

// The expected image size: the leading decimal number of column 4 of the list's first line
// (read into 16 bytes), 0 when there is none.
inline int32_t listed_size(std::string_view list) {
    std::string text(field(first_line(list), 4).substr(0, 15));
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// The progress fraction ("%f") of a download that has written `written` bytes (the low 32
// bits, signed) of `expected` (unsigned); "0.000000" while the expected size is unknown.
inline std::string progress_text(long long written, int32_t expected) {
    if (expected == 0) return "0.000000";
    double q = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(written))) /
               static_cast<double>(static_cast<uint32_t>(expected));
    char out[64];
    std::snprintf(out, sizeof out, "%f", q);
    return out;
}

// An http or https URL made only of characters that mean nothing to a shell: letters,
// digits and - . _ ~ : / % @ + , =.
inline bool plain_url(std::string_view url) {
    std::string_view rest;
    if (url.substr(0, 7) == "http://")
        rest = url.substr(7);
    else if (url.substr(0, 8) == "https://")
        rest = url.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/') return false;
    for (unsigned char c : url) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("-._~:/%@+,=", c) != nullptr;
        if (!ok || c == '\0') return false;
    }
    return true;
}

// The text as one shell word: as it is when it holds only characters a shell takes
// literally, else in single quotes (a quote inside becomes '\'').
inline std::string shell_word(std::string_view text) {
    return text.empty() ? std::string("''") : tq::shell_quote(text);
}

}  // namespace firmware

#endif
