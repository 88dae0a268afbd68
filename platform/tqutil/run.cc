// Programs run from an argument vector: input fed through a pipe, output captured whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "tqedge.hpp"
#include "tqutil.h"

namespace {

using Clock = std::chrono::steady_clock;

// SIGPIPE held back for this thread while a child's input is written: a child that stops
// reading must not end the whole process. One a write raised is consumed before the old
// mask comes back; one the caller had blocked already is left alone.
class SigpipeHold {
  public:
    SigpipeHold() noexcept {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    SigpipeHold(const SigpipeHold &) = delete;
    SigpipeHold &operator=(const SigpipeHold &) = delete;
    ~SigpipeHold() {
        if (raised_ && !sigismember(&old_, SIGPIPE)) {
            sigset_t pending;
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
                timespec zero{0, 0};
                while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void raised() noexcept { raised_ = true; }

  private:
    sigset_t set_;
    sigset_t old_;
    bool raised_ = false;
};

// Growing malloc'd text, handed to a C caller at the end.
class Buffer {
  public:
    Buffer() noexcept = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    void append(const char *data, size_t n) noexcept {
        if (failed_ || !reserve(size_ + n + 1)) return;
        std::memcpy(data_.get() + size_, data, n);
        size_ += n;
    }
    bool failed() const noexcept { return failed_; }
    // Zero-terminated text, or NULL when it could not be kept whole.
    char *release() noexcept {
        if (failed_ || !reserve(size_ + 1)) return nullptr;
        data_.get()[size_] = '\0';
        size_ = capacity_ = 0;
        return data_.release();
    }

  private:
    bool reserve(size_t wanted) noexcept {
        if (wanted <= capacity_) return true;
        size_t grown = capacity_ ? capacity_ : 4096;
        while (grown < wanted) grown *= 2;
        char *bigger = static_cast<char *>(std::realloc(data_.get(), grown));
        if (!bigger) {
            failed_ = true;
            return false;
        }
        (void)data_.release();  // realloc has taken it over
        data_.reset(bigger);
        capacity_ = grown;
        return true;
    }

    tq::MallocText data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Writes the input and reads the output at the same time, so that a child that prints
// much before it reads (or the other way round) cannot stall on a full pipe.
// A limit (limit_ms > 0) ends the child's whole process group once it is spent.
int run(const char *const argv[], const tq_input_piece *pieces, size_t count, unsigned pause_ms,
        char **output, unsigned limit_ms = 0) {
    if (output) *output = nullptr;
    if (!argv || !argv[0] || (count > 0 && !pieces)) return -1;
    tq::CancelGuard no_cancel;

    tq::SpawnOptions opts;
    opts.argv = argv;
    opts.search_path = true;
    opts.in = count > 0 ? tq::Stream::pipe : tq::Stream::null;
    opts.out = output ? tq::Stream::pipe : tq::Stream::null;
    opts.err = tq::Stream::null;
    opts.own_group = limit_ms > 0;

    std::optional<SigpipeHold> hold;
    if (count > 0) hold.emplace();
    auto child = tq::spawn(opts);
    if (!child) return -1;

    bool ok = true;
    if ((child->in && !set_nonblocking(child->in.get())) ||
        (child->out && !set_nonblocking(child->out.get()))) {
        ok = false;
        child->in.reset();
        child->out.reset();
    }

    Buffer captured;
    size_t piece = 0, offset = 0;
    Clock::time_point ready = Clock::now();
    const Clock::time_point deadline = ready + std::chrono::milliseconds(limit_ms);
    bool spent = false;
    auto left_ms = [&]() -> int {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) +
               1;
    };
    const auto pause = std::chrono::milliseconds(pause_ms);
    while (child->in || child->out) {
        if (child->in && piece == count) {
            child->in.reset();  // end of file for the child
            continue;
        }
        pollfd fds[2];
        nfds_t n = 0;
        int in_at = -1, out_at = -1, timeout = -1;
        if (child->in) {
            const auto now = Clock::now();
            const bool waiting = now < ready;
            // While pausing, polled without events all the same, to see the input closed.
            fds[n] = {child->in.get(), static_cast<short>(waiting ? 0 : POLLOUT), 0};
            in_at = static_cast<int>(n++);
            if (waiting)
                timeout = static_cast<int>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(ready - now)
                                  .count()) +
                          1;
        }
        if (child->out) {
            fds[n] = {child->out.get(), POLLIN, 0};
            out_at = static_cast<int>(n++);
        }
        if (limit_ms > 0) {
            const int left = left_ms();
            if (left == 0) {
                spent = true;
                child->in.reset();
                child->out.reset();
                break;
            }
            if (timeout < 0 || left < timeout) timeout = left;
        }
        if (poll(fds, n, timeout) < 0) {
            if (errno == EINTR) continue;
            ok = false;
            child->in.reset();
            child->out.reset();
            break;
        }
        if (out_at >= 0 && fds[out_at].revents) {
            char buf[16384];
            ssize_t got = ::read(child->out.get(), buf, sizeof buf);
            if (got > 0)
                captured.append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                child->out.reset();
        }
        if (in_at >= 0 && fds[in_at].revents) {
            // A closed input shows as an error. While pausing there is nothing left to wait
            // for; while a piece is due the write reports it (EPIPE) like any other.
            if (fds[in_at].events == 0 || (fds[in_at].revents & POLLNVAL)) {
                child->in.reset();
            } else {
                const tq_input_piece &p = pieces[piece];
                ssize_t put =
                    p.len > offset ? ::write(child->in.get(), p.data + offset, p.len - offset) : 0;
                if (put >= 0) {
                    offset += static_cast<size_t>(put);
                    if (offset >= p.len) {
                        ++piece;
                        offset = 0;
                        ready = Clock::now() + pause;
                    }
                } else if (errno != EINTR && errno != EAGAIN) {
                    if (errno == EPIPE) hold->raised();
                    child->in.reset();
                }
            }
        }
    }

    // Its output closed, the child may still run: the limit holds for the wait too.
    while (limit_ms > 0 && !spent) {
        siginfo_t info{};
        const int got =
            waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((got == 0 && info.si_pid == child->pid) || (got < 0 && errno != EINTR)) break;
        const int left = left_ms();
        if (left == 0) {
            spent = true;
            break;
        }
        const int step = left < 20 ? left : 20;
        const timespec pause_step{0, step * 1000000L};
        nanosleep(&pause_step, nullptr);
    }
    if (spent) {
        ::kill(-child->pid, SIGKILL);
        ::kill(child->pid, SIGKILL);  // also when it left the group: the wait below ends
    }
    const int status = tq::wait_child(child->pid);
    hold.reset();
    if (!ok || spent || status < 0) return -1;
    if (output) {
        *output = captured.release();
        if (!*output) return -1;
    }
    return status;
}

}  // namespace

extern "C" int tq_run_argv(const char *const argv[], const char *input, size_t input_len,
                           char **output) {
    return tq::edge_hold(
        [&] {
            const tq_input_piece whole{input, input_len};
            return run(argv, &whole, input ? 1 : 0, 0, output);
        },
        [&] {
            if (output) *output = nullptr;
            return -1;
        });
}

extern "C" int tq_run_argv_paced(const char *const argv[], const tq_input_piece *pieces,
                                 size_t count, unsigned pause_ms, char **output) {
    return tq::edge_hold([&] { return run(argv, pieces, count, pause_ms, output); },
                         [&] {
                             if (output) *output = nullptr;
                             return -1;
                         });
}

extern "C" int tq_run_argv_within(const char *const argv[], unsigned limit_ms, char **output) {
    return tq::edge_hold([&] { return run(argv, nullptr, 0, 0, output, limit_ms); },
                         [&] {
                             if (output) *output = nullptr;
                             return -1;
                         });
}
