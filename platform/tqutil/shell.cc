// Shell helpers: `/bin/sh -c cmd` children, their output and their exit status.
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "internal.hpp"
#include "tqutil.h"

namespace {

using tq::Child;

constexpr const char *kShell = "/bin/sh";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reaps the child on every way out, so that no exit path leaves a zombie behind.
class Running {
  public:
    explicit Running(Child child) : child_(std::move(child)) {}
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running() { finish(); }

    int out() const { return child_.out.get(); }
    int finish() {
        child_.out.reset();
        if (child_.pid <= 0) return status_;
        status_ = tq::wait_child(child_.pid);
        child_.pid = -1;
        return status_;
    }

  private:
    Child child_;
    int status_ = -1;
};

std::optional<Child> start(const char *cmd, bool capture) {
    if (!cmd) return std::nullopt;
    const char *const argv[] = {kShell, "-c", cmd, nullptr};
    return tq::spawn(argv, capture);
}

// Runs cmd and hands every piece of its output to sink, to the end: a command is never cut
// short by a closed pipe, whatever part of its output the caller keeps. False when the
// command could not be started.
template <class Sink>
bool run_reading(const char *cmd, Sink &&sink) {
    auto child = start(cmd, true);
    if (!child) return false;
    Running running(std::move(*child));
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(running.out(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sink(buf, static_cast<size_t>(n));
    }
    running.finish();
    return true;
}

// First line, without "\n" or "\r\n", cut to out_size - 1 characters.
int first_line(const char *cmd, char *out, size_t out_size) {
    if (!out || out_size == 0) return -1;
    out[0] = '\0';
    tq::CancelGuard no_cancel;
    size_t kept = 0, line_length = 0;
    bool ended = false;
    char before_end = '\0';
    bool ok = run_reading(cmd, [&](const char *data, size_t n) {
        for (size_t i = 0; i < n && !ended; ++i) {
            if (data[i] == '\n') {
                ended = true;
                break;
            }
            before_end = data[i];
            ++line_length;
            if (kept < out_size - 1) out[kept++] = data[i];
        }
    });
    if (ended && before_end == '\r' && kept == line_length && kept > 0) --kept;
    out[kept] = '\0';
    return ok ? 0 : -1;
}

}  // namespace

extern "C" int execCommand(const char *cmd) {
    tq::CancelGuard no_cancel;
    auto child = start(cmd, false);
    if (!child) return -1;
    return tq::wait_child(child->pid);
}

// The shell started here puts the command into the background and ends at once; we reap
// it, and the command, now an orphan, is adopted and reaped by init. The command text
// reaches the inner shell as an argument, never re-parsed by the outer one.
extern "C" int fork_exec2(const char *cmd) {
    if (!cmd) return -1;
    tq::CancelGuard no_cancel;
    const char *const argv[] = {kShell, "-c", "/bin/sh -c \"$1\" &", "sh", cmd, nullptr};
    auto child = tq::spawn(argv, false);
    if (!child) return -1;
    return tq::wait_child(child->pid) == 0 ? 0 : -1;
}

extern "C" int getShellCommandReturnLine(const char *cmd, char *out, size_t out_size) {
    return first_line(cmd, out, out_size);
}

extern "C" int getUciReturn(const char *cmd, char *out, size_t out_size) {
    return first_line(cmd, out, out_size);
}

extern "C" int getShellCommandReturn(const char *cmd, char *out, size_t out_size) {
    if (!out || out_size == 0) return -1;
    out[0] = '\0';
    tq::CancelGuard no_cancel;
    size_t kept = 0;
    enum { before, inside, after } state = before;
    bool ok = run_reading(cmd, [&](const char *data, size_t n) {
        for (size_t i = 0; i < n && state != after; ++i) {
            if (is_space(data[i])) {
                if (state == inside) state = after;
                continue;
            }
            state = inside;
            if (kept < out_size - 1) out[kept++] = data[i];
        }
    });
    out[kept] = '\0';
    return ok ? 0 : -1;
}

extern "C" char *getShellCommandReturnDynamic(const char *cmd) {
    tq::CancelGuard no_cancel;
    char *text = nullptr;
    size_t size = 0, capacity = 0;
    bool failed = false;
    bool ok = run_reading(cmd, [&](const char *data, size_t n) {
        if (failed) return;
        if (size + n + 1 > capacity) {
            size_t wanted = capacity ? capacity : 4096;
            while (wanted < size + n + 1) wanted *= 2;
            char *grown = static_cast<char *>(std::realloc(text, wanted));
            if (!grown) {
                failed = true;
                return;
            }
            text = grown;
            capacity = wanted;
        }
        std::memcpy(text + size, data, n);
        size += n;
    });
    if (!ok || failed || size == 0) {
        std::free(text);
        return nullptr;
    }
    text[size] = '\0';
    return text;
}

extern "C" int wait_process_timeout(int seconds) {
    if (seconds <= 0) return 0;
    timespec left{seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}
