// The device cookies' hashes in /etc/tq_devices, one per line, newest last.
#include "api/core/devices.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tqcancel.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

namespace {

// Recognises returning browsers by comparing the hash of their cookie with a short list kept in a
// file. The list is read afresh on each call, so no copy of it stays in memory. The helpers ending
// in _locked expect g_devices_mutex to be held; the public functions take it, which keeps reading,
// extending and rewriting the list one step between threads.
constexpr std::size_t kHashLen = 64;
// generate_token's text: lower-case hex; anything else is no cookie of ours.
constexpr std::size_t kMaxValueLen = 128;

std::mutex g_devices_mutex;

bool is_cookie_value(const char *value) {
    if (!value) return false;
    // Counting stops one past the limit, which is enough to tell that a value is too long.
    const std::size_t n = strnlen(value, kMaxValueLen + 1);
    if (n < 32 || n > kMaxValueLen) return false;
    return std::all_of(value, value + n,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string hash_of(const char *value) {
    char digest[kHashLen + 1] = {};
    sha256(value, digest);
    return std::string(digest, kHashLen);
}

std::vector<std::string> read_hashes_locked() {
    std::vector<std::string> out;
    const auto text = tq::read_file(tq_root_path(core::kDevicesFile), 64 * 1024);
    // An unreadable file counts as an empty list.
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Without a final newline, end is npos and substr takes all that is left, so the last line
        // still counts.
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A line of another length is skipped, and so disappears at the next rewrite.
        if (line.size() == kHashLen) out.emplace_back(line);
    }
    return out;
}

bool write_hashes_locked(const std::vector<std::string> &hashes) {
    std::string text;
    for (const std::string &h : hashes) text += h + '\n';
    return tq::replace_file(tq_root_path(core::kDevicesFile), text, {0600, true, nullptr});
}

bool known_locked(const std::string &hash) {
    const std::vector<std::string> hashes = read_hashes_locked();
    return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

}  // namespace

namespace core {

bool device_known(const char *value) {
    if (!is_cookie_value(value)) return false;
    const std::string hash = hash_of(value);
    // Declared before the lock and so destroyed after it: cancellation stays held off until the
    // mutex is released.
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> lock(g_devices_mutex);
    return known_locked(hash);
}

std::string device_cookie_for_login(const char *presented) {
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> lock(g_devices_mutex);
    if (is_cookie_value(presented) && known_locked(hash_of(presented))) return presented;
    tq::MallocText token{generate_token()};
    // A new token must pass the same test as a presented one, or device_known would later refuse
    // it.
    if (!token || !is_cookie_value(token.get())) return {};
    std::vector<std::string> hashes = read_hashes_locked();
    hashes.push_back(hash_of(token.get()));
    // With 17 hashes, the range from begin to end - 16 holds one element, the oldest.
    if (hashes.size() > kMaxDevices)
        hashes.erase(hashes.begin(), hashes.end() - static_cast<std::ptrdiff_t>(kMaxDevices));
    // The cookie is handed out only once its hash is stored.
    if (!write_hashes_locked(hashes)) return {};
    return token.get();
}

void devices_forget_all() {
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> lock(g_devices_mutex);
    // An already empty list is not written again, which spares the flash.
    if (!read_hashes_locked().empty()) write_hashes_locked({});
}

}  // namespace core
