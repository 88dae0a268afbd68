// Runs one tool from an argument vector (looked up on PATH, no shell) and collects what it
// prints, through libtqutil: /dev/null as standard input and error, nothing else of ours
// inherited, always waited for.
#ifndef API_ENDPOINTS_COMMON_RUN_HPP
#define API_ENDPOINTS_COMMON_RUN_HPP

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

namespace endpoints {

namespace detail {

inline std::vector<const char *> argv_of(std::initializer_list<std::string> args) {
    std::vector<const char *> argv;
    argv.reserve(args.size() + 1);
    for (const auto &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace detail

// Output larger than this is not kept: no tool we read prints anywhere near it.
constexpr std::size_t kMaxToolOutput = 1 << 20;

// Standard output of the tool, or "" when it could not be started, printed nothing or
// (limit_ms > 0) did not end within the limit.
inline std::string run_capture(std::initializer_list<std::string> args, unsigned limit_ms = 0) {
    if (args.size() == 0) return {};
    auto argv = detail::argv_of(args);
    char *text = nullptr;
    tq_run_argv_within(argv.data(), limit_ms, &text);
    tq::MallocText owned(text);
    if (!text) return {};
    return std::string(text, ::strnlen(text, kMaxToolOutput));
}

// Runs the tool and waits for it (with limit_ms > 0, at most that long); what it prints
// goes to /dev/null.
inline void run_wait(std::initializer_list<std::string> args, unsigned limit_ms = 0) {
    if (args.size() == 0) return;
    auto argv = detail::argv_of(args);
    tq_run_argv_within(argv.data(), limit_ms, nullptr);
}

// The device's command line with root (as one shell word) before every init script it
// names, so that the rest of each path stays as on the device.
inline std::string under_root(std::string_view line, std::string_view root) {
    constexpr std::string_view kInit = "/etc/init.d/";
    const std::string r = tq::shell_quote(root);
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = line.find(kInit, pos)) != std::string_view::npos; pos = at) {
        out.append(line.substr(pos, at - pos));
        out += r;
        out.append(kInit);
        at += kInit.size();
    }
    out.append(line.substr(pos));
    return out;
}

// Starts the line (see under_root) in the background under the system root: the restarts
// after a change, which begin with "sleep 1;" so that the answer goes out first.
inline void restart_in_background(std::string_view line) {
    fork_exec2(under_root(line, tq_sysroot()).c_str());
}

// Whole content of a device file under the system root; nothing when it cannot be opened.
inline std::optional<std::string> read_device_file(std::string_view device_path) {
    return tq::read_file(tq_root_path(device_path), kMaxToolOutput);
}

}  // namespace endpoints

#endif
