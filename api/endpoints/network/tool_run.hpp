// Runs one tool from an argument vector (looked up on PATH, no shell) and collects what it
// prints, through libtqutil: /dev/null as standard input and error, nothing else of ours
// inherited, always waited for.
#ifndef API_ENDPOINTS_NETWORK_TOOL_RUN_HPP
#define API_ENDPOINTS_NETWORK_TOOL_RUN_HPP

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tqpath.hpp"
#include "tqutil.h"

namespace clients {

namespace detail {

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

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

// Standard output of the tool, or "" when it could not be started or printed nothing.
inline std::string run_capture(std::initializer_list<std::string> args) {
    if (args.size() == 0) return {};
    auto argv = detail::argv_of(args);
    char *text = nullptr;
    tq_run_argv(argv.data(), nullptr, 0, &text);
    if (!text) return {};
    std::string out(text, ::strnlen(text, kMaxToolOutput));
    std::free(text);
    return out;
}

// Runs the tool and waits for it; what it prints goes to /dev/null.
inline void run_wait(std::initializer_list<std::string> args) {
    if (args.size() == 0) return;
    auto argv = detail::argv_of(args);
    tq_run_argv(argv.data(), nullptr, 0, nullptr);
}

// Whole content of a device file under the system root; nothing when it cannot be opened.
inline std::optional<std::string> read_device_file(std::string_view device_path) {
    std::string path = tq_root_path(device_path);
    detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.size() < kMaxToolOutput) out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace clients

#endif
