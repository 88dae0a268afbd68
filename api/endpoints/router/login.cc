// Administrator password, login and the small endpoints around it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "api/endpoints/handlers.h"
#include "api/endpoints/router/admin.h"
#include "api/endpoints/router/admin_util.hpp"
#include "api/core/core.h"
#include "tqpath.hpp"
#include "tqutil.h"

extern char **environ;

namespace {

constexpr const char *kPasswordKey = "tqconfig.general.password";
constexpr std::size_t kDigestLen = 64;
constexpr std::size_t kMinPasswordLen = 5;

int fail(json_object *output, const char *msg, int code) {
    gjson_add_string(output, "msg", msg);
    return code;
}

// Writes all of data to fd; false when the reader went away. SIGPIPE is held back for
// this thread so that a passwd that exits early cannot end the whole process.
bool write_all(int fd, std::string_view data) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    bool ok = true;
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!ok && !sigismember(&old_set, SIGPIPE)) {
        // Consume the SIGPIPE this write raised before the mask is restored.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            timespec zero{0, 0};
            sigtimedwait(&pipe_set, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return ok;
}

class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    posix_spawn_file_actions_t *get() { return ok_ ? &fa_ : nullptr; }

private:
    posix_spawn_file_actions_t fa_{};
    bool ok_ = false;
};

// Closes, in the child, every inherited descriptor above 2 that is not close-on-exec.
void close_inherited(posix_spawn_file_actions_t *fa, int keep_a, int keep_b) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    (void)keep_a;
    (void)keep_b;
    posix_spawn_file_actions_addclosefrom_np(fa, 3);
#else
    rlimit lim{};
    long max_fd = 1024;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        max_fd = static_cast<long>(lim.rlim_cur);
    if (max_fd > 65536) max_fd = 65536;
    for (int fd = 3; fd < max_fd; ++fd) {
        if (fd == keep_a || fd == keep_b) continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) posix_spawn_file_actions_addclose(fa, fd);
    }
#endif
}

// Makes the password the root password of the system: the system's passwd for root
// reads it twice from a pipe, so that it is never part of a command line and no shell
// sees it. passwd's own outcome is not reported.
void set_system_root_password(std::string_view password) {
    admin::NoCancel no_cancel;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;

    SpawnActions fa;
    pid_t pid = -1;
    if (fa.get() && posix_spawn_file_actions_adddup2(fa.get(), fds[0], 0) == 0 &&
        posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_adddup2(fa.get(), 1, 2) == 0) {
        close_inherited(fa.get(), fds[0], fds[1]);
        char prog[] = "passwd";
        char user[] = "root";
        char *argv[] = {prog, user, nullptr};
        if (posix_spawnp(&pid, prog, fa.get(), nullptr, argv, environ) != 0) pid = -1;
    }
    close(fds[0]);
    if (pid > 0) {
        std::string line(password);
        line += '\n';
        if (write_all(fds[1], line)) {
            sleep(1);
            write_all(fds[1], line);
        }
        std::fill(line.begin(), line.end(), '\0');
    }
    close(fds[1]);
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// The stored digest compared in constant time with the digest of `password`.
bool password_matches(const char *password) {
    char digest[kDigestLen + 1] = {};
    sha256(password, digest);
    admin::UciContext uci;
    std::string stored = uci.get(kPasswordKey, 256);
    stored.resize(kDigestLen, '\0');
    return admin::digest_equal(digest, stored.data(), kDigestLen);
}

// Shared by login and the old-password check: configured, present, long enough, equal.
int check_password_member(json_object *input, json_object *output, const char *member) {
    if (!check_router_is_configured()) return fail(output, "permission denied", -1);
    const char *pwd = gjson_get_string(input, member);
    if (!pwd) return fail(output, "password missing", -5);
    if (std::strlen(pwd) < kMinPasswordLen) return fail(output, "format error", -4);
    if (!password_matches(pwd)) return fail(output, "wrong password", -9);
    return 0;
}

int set_root_pwd(json_object *input, json_object *output) {
    const char *pwd = gjson_get_string(input, "newpwd");
    if (!pwd) return fail(output, "password missing", -5);
    if (std::strcmp(pwd, "sunshade") == 0) return fail(output, "the password cannot use 'sunshade'", -4);
    if (std::strlen(pwd) < kMinPasswordLen) return fail(output, "format error", -4);

    char digest[kDigestLen + 1] = {};
    sha256(pwd, digest);
    {
        admin::UciContext uci;
        uci.set(kPasswordKey, digest);
        uci.commit("tqconfig");
    }
    set_system_root_password(pwd);
    sync();

    admin::UciContext uci;
    std::string stored = uci.get(kPasswordKey, 100);
    stored.resize(kDigestLen, '\0');
    if (std::memcmp(stored.data(), digest, kDigestLen) != 0) return fail(output, "uci setting error", -99);
    return 0;
}

}  // namespace

extern "C" int router_set_root_pwd(json_object *input, json_object *output) {
    return admin::c_edge("router_set_root_pwd", -99, [&] { return set_root_pwd(input, output); });
}

extern "C" int check_old_password(json_object *input, json_object *output) {
    return admin::c_edge("check_old_password", -9,
                         [&] { return check_password_member(input, output, "oldpwd"); });
}

extern "C" int api_router_initpwd(json_object *input, json_object *output) {
    if (check_router_is_configured() == 1) return fail(output, "permission denied", -1);
    return router_set_root_pwd(input, output);
}

extern "C" int api_router_changeadminpwd(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "oldpwd")) return fail(output, "old password missing", -5);
    if (check_old_password(input, output) < 0) return fail(output, "old password wrong", -9);
    if (!gjson_contain_key(input, "newpwd")) return fail(output, "new password missing", -5);
    return router_set_root_pwd(input, output);
}

extern "C" int api_router_login(json_object *input, json_object *output) {
    return check_password_member(input, output, "pwd");
}

extern "C" int api_router_logout(json_object *, json_object *) { return 0; }

extern "C" int api_router_checkloggedin(json_object *, json_object *output) {
    gjson_add_boolean(output, "logged", 1);
    return 0;
}

extern "C" int api_router_reboot(json_object *, json_object *) {
    fork_exec2("sleep 1; reboot");
    return 0;
}

extern "C" int api_router_hello(json_object *, json_object *output) {
    std::string cmd = "cat " + tq_root_path("/proc/mounts") + " |grep -e jffs2 -e ubi";
    char mounts[128] = {};
    getUciReturn(cmd.c_str(), mounts, sizeof mounts);
    gjson_add_boolean(output, "init", mounts[0] != '\0' && std::strstr(mounts, "over") != nullptr);
    gjson_add_boolean(output, "connected", 1);
    gjson_add_boolean(output, "configured", check_router_is_configured());
    return 0;
}

extern "C" int api_router_model(json_object *, json_object *output) {
    gjson_add_string(output, "model", get_model_name());
    return 0;
}
