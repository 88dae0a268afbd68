// Small helpers shared by the administration endpoints: the pure text and arithmetic
// pieces (no I/O), kept here so that they can be tested alone.
#ifndef API_ENDPOINTS_ROUTER_ADMIN_UTIL_HPP
#define API_ENDPOINTS_ROUTER_ADMIN_UTIL_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/endpoints/c_edge.hpp"
#include "tqpath.hpp"
#include "tqtext.hpp"
#include "tqutil.h"

namespace admin {

using tq::blanks_to_underscores;
using tq::digest_equal;
using tq::hex_value;
using tq::to_lower;
using tq::to_upper;

// No exception leaves a function C callers reach.
using endpoints::c_edge;

// Where the simulated root keeps a device path (a relative one taken from its root); on the
// device the path as given.
inline std::string device_path(std::string_view path) {
    if (path.empty()) return std::string(path);
    return tq_root_path(path);
}

// ---- MAC addresses ---------------------------------------------------------------------

enum class MacCheck { ok, format, odd_first_byte, invalid };

// Checks of a new MAC address text in their fixed order: six ":"-separated pieces (empty
// pieces do not count), an even first octet, 17 characters, and finally that every piece
// is a two-digit hexadecimal octet, so that nothing but an address reaches the network
// configuration.
inline MacCheck check_mac(std::string_view mac) {
    const std::vector<std::string_view> pieces = tq::fields(mac, ":");
    if (pieces.size() != 6) return MacCheck::format;
    // Read as one octet: anything else (-1) counts as odd.
    if (str_to_int(std::string(pieces[0]).c_str()) & 1) return MacCheck::odd_first_byte;
    if (mac.size() != 17) return MacCheck::invalid;
    for (auto p : pieces)
        if (p.size() != 2 || hex_value(p) < 0) return MacCheck::invalid;
    return MacCheck::ok;
}

// The restart command after a MAC change, by model.
inline const char *mac_restart_command(std::string_view model) {
    if (model == "hazel") return "sleep 1; wifi";
    if (model == "larch")
        return "sleep 1; ifconfig ra0 down; wifi down; rmmod mt7628; insmod mt7628; wifi";
    return "sleep 1; ifdown wan; ifup wan; wifi";
}

// ---- Time zones ------------------------------------------------------------------------

constexpr std::size_t kTzTextMax = 127;

// Calls fn(name, tz) for every line of the web interface's zone table that names a zone:
// the second and fourth fields when the line is split at single quotes (tz empty when the
// line has no fourth), in the table's order, until fn returns false.
template <typename Fn>
void for_each_zone(std::string_view table, Fn &&fn) {
    tq::for_each_line(table, table.size(), [&](std::string_view line) {
        std::string_view fields[4];
        std::size_t n = 0, start = 0;
        while (n < 4) {
            std::size_t q = line.find('\'', start);
            fields[n++] =
                line.substr(start, q == std::string_view::npos ? line.size() - start : q - start);
            if (q == std::string_view::npos) break;
            start = q + 1;
        }
        return n < 2 || fn(fields[1], n >= 4 ? fields[3] : std::string_view());
    });
}

// The POSIX TZ text of `zone`: that of the first line whose name is exactly the zone name
// (cut to 127 characters). Nothing when no line names the zone or its TZ field is empty.
inline std::optional<std::string> tz_lookup(std::string_view table, std::string_view zone) {
    std::optional<std::string> tz;
    for_each_zone(table, [&](std::string_view name, std::string_view text) {
        if (name != zone) return true;
        if (!text.empty()) tz = std::string(text.substr(0, kTzTextMax));
        return false;  // the first line naming the zone decides
    });
    return tz;
}

// ---- Diagnostics -----------------------------------------------------------------------

// "file_name" of a download path: what follows its last "/", nothing without any "/".
inline std::optional<std::string_view> download_file_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return path.substr(slash + 1);
}

// Mount entries that describe USB or SD storage.
inline bool is_storage_device(std::string_view device) {
    return device.find("/dev/sd") != std::string_view::npos ||
           device.find("/dev/mmc") != std::string_view::npos;
}

struct StorageFigures {
    double total, used, used_perc, free_byte;
};

// Sizes in mebibytes from statfs counts; blocks must not be 0.
inline StorageFigures storage_figures(std::uint64_t blocks, std::uint64_t free_blocks,
                                      std::uint32_t block_size) {
    const double k = 0.0009765625;
    double b = static_cast<double>(blocks), f = static_cast<double>(free_blocks), bs = block_size;
    return {b * k * k * bs, (b - f) * k * k * bs, (b - f) / b, f * k * k * bs};
}

// A service URL may stand in a shell command line only inside single quotes, and only
// when it is plain printable text without a quote of its own.
inline bool url_fits_command(std::string_view url) {
    if (url.empty()) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f || c == '\'' || c == '\\') return false;
    return true;
}

}  // namespace admin

#endif
