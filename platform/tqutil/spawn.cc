// Starting children from a multi-threaded process that holds the FastCGI socket.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "internal.hpp"

extern char **environ;

namespace tq {
namespace {

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define TQ_HAVE_CLOSEFROM_ACTION 1
#endif

std::atomic<bool> g_close_by_range{false};

// Highest descriptor number open now (2 when none above), from the kernel's table of this
// process (the live one: it is about us, not about the simulated root).
int highest_open_fd() {
    DirStream dir(opendir("/proc/self/fd"));
    if (!dir) {
        long limit = sysconf(_SC_OPEN_MAX);
        return limit > 0 && limit < 1024 ? static_cast<int>(limit) - 1 : 1023;
    }
    const int own = dirfd(dir.get());
    int highest = 2;
    while (const dirent *entry = readdir(dir.get())) {
        char *end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        if (fd > highest) highest = static_cast<int>(fd);
    }
    return highest;
}

// A spawn object set up in place by Init and torn down by Destroy: POSIX allows no copy of
// an initialised one, so it stays where it was made instead of living in a tq::Owner.
template <typename T, auto Init, auto Destroy>
class SpawnObject {
  public:
    SpawnObject() { ok_ = Init(&obj_) == 0; }
    SpawnObject(const SpawnObject &) = delete;
    SpawnObject &operator=(const SpawnObject &) = delete;
    ~SpawnObject() {
        if (ok_) Destroy(&obj_);
    }
    bool ok() const { return ok_; }
    T *get() { return &obj_; }

  private:
    T obj_;
    bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The child must not see the caller's descriptors: the FastCGI listener and accepted
// connections are not close-on-exec, and a background job holding one would keep a
// client's answer open for as long as it runs.
bool add_close_actions(posix_spawn_file_actions_t *fa) {
#ifdef TQ_HAVE_CLOSEFROM_ACTION
    if (!g_close_by_range.load(std::memory_order_relaxed))
        return posix_spawn_file_actions_addclosefrom_np(fa, 3) == 0;
#endif
    // Descriptors that other threads open between this scan and the spawn usually get
    // numbers just above the highest one, hence the margin. Closing a number that is not
    // open is harmless in the child.
    const int last = highest_open_fd() + 32;
    for (int fd = 3; fd <= last; ++fd)
        if (posix_spawn_file_actions_addclose(fa, fd) != 0) return false;
    return true;
}

bool above_stdio(UniqueFd &fd) {
    if (fd.get() > 2) return true;
    int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    fd.reset(moved);
    return true;
}

}  // namespace

void force_close_by_range(bool on) {
    g_close_by_range.store(on, std::memory_order_relaxed);
}

std::optional<Child> spawn(const SpawnOptions &opts) {
    if (!opts.argv || !opts.argv[0]) return std::nullopt;
    FileActions fa;
    SpawnAttr attr;
    if (!fa.ok() || !attr.ok()) return std::nullopt;

    // Our ends stay here (close-on-exec); the child's ends are dropped once it runs.
    UniqueFd in_child, in_ours, out_ours, out_child;
    auto make_pipe = [](UniqueFd &read_end, UniqueFd &write_end) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
        // With the caller's 0, 1 or 2 closed a pipe could take one of those numbers and
        // then be overwritten (or kept close-on-exec) by the actions below.
        return above_stdio(read_end) && above_stdio(write_end);
    };
    auto to_null = [&](int fd, int flags) {
        return posix_spawn_file_actions_addopen(fa.get(), fd, "/dev/null", flags, 0) == 0;
    };

    if (opts.in == Stream::pipe) {
        if (!make_pipe(in_child, in_ours) ||
            posix_spawn_file_actions_adddup2(fa.get(), in_child.get(), 0) != 0)
            return std::nullopt;
    } else if (!to_null(0, O_RDONLY)) {
        return std::nullopt;
    }
    if (opts.out == Stream::pipe) {
        if (!make_pipe(out_ours, out_child) ||
            posix_spawn_file_actions_adddup2(fa.get(), out_child.get(), 1) != 0)
            return std::nullopt;
    } else if (opts.out == Stream::null && !to_null(1, O_WRONLY)) {
        return std::nullopt;
    }
    if (opts.err == Stream::pipe) return std::nullopt;  // not offered
    if (opts.err == Stream::null && !to_null(2, O_WRONLY)) return std::nullopt;
    if (!add_close_actions(fa.get())) return std::nullopt;

    // Ignored signals (SIGPIPE above all) survive exec; commands expect the defaults.
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (opts.own_group) flags |= POSIX_SPAWN_SETPGROUP;
    if (posix_spawnattr_setsigdefault(attr.get(), &defaults) != 0 ||
        posix_spawnattr_setsigmask(attr.get(), &empty) != 0 ||
        (opts.own_group && posix_spawnattr_setpgroup(attr.get(), 0) != 0) ||
        posix_spawnattr_setflags(attr.get(), flags) != 0)
        return std::nullopt;

    pid_t pid = -1;
    auto *argv = const_cast<char *const *>(opts.argv);
    const int rc = opts.search_path
                       ? posix_spawnp(&pid, opts.argv[0], fa.get(), attr.get(), argv, environ)
                       : posix_spawn(&pid, opts.argv[0], fa.get(), attr.get(), argv, environ);
    if (rc != 0) return std::nullopt;
    return Child{pid, std::move(in_ours), std::move(out_ours)};
}

int wait_child(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace tq
