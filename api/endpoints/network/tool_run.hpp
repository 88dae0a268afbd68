// Runs one tool from an argument vector (looked up on PATH, no shell) and collects what it
// prints. The child gets /dev/null as standard input and error, the pipe as standard
// output, and nothing else of ours (every descriptor of api is close-on-exec); it is always
// waited for.
#ifndef API_ENDPOINTS_NETWORK_TOOL_RUN_HPP
#define API_ENDPOINTS_NETWORK_TOOL_RUN_HPP

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tqpath.hpp"

extern char **environ;

namespace clients {

namespace detail {

class FileActions {
public:
    FileActions() noexcept { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    bool ok() const noexcept { return ok_; }
    posix_spawn_file_actions_t *get() noexcept { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
    bool ok_;
};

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

inline void wait_child(pid_t pid) noexcept {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace detail

// Output larger than this is not kept: no tool we read prints anywhere near it.
constexpr std::size_t kMaxToolOutput = 1 << 20;

// Standard output of the tool, or "" when it could not be started or printed nothing.
inline std::string run_capture(std::initializer_list<std::string> args) {
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (argv.size() < 2) return {};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    detail::Fd rd(fds[0]), wr(fds[1]);
    detail::FileActions fa;
    if (!fa.ok() || posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(fa.get(), wr.get(), 1) != 0 ||
        posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0) != 0)
        return {};
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], fa.get(), nullptr, argv.data(), environ) != 0) return {};
    wr.reset();

    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(rd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.size() < kMaxToolOutput) out.append(buf, static_cast<std::size_t>(n));
    }
    rd.reset();
    detail::wait_child(pid);
    return out;
}

// Runs the tool and waits for it; what it prints goes to /dev/null.
inline void run_wait(std::initializer_list<std::string> args) {
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (argv.size() < 2) return;
    detail::FileActions fa;
    if (!fa.ok() || posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(fa.get(), 1, 2) != 0)
        return;
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], fa.get(), nullptr, argv.data(), environ) != 0) return;
    detail::wait_child(pid);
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
