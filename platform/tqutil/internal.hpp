// Pieces shared by the libtqutil sources (not installed, not part of the C interface).
#ifndef TQUTIL_INTERNAL_HPP
#define TQUTIL_INTERNAL_HPP

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tqcancel.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"

namespace tq {

// Copies text into (out, out_size), cut to fit; always terminated when out_size > 0.
void copy_cut(std::string_view text, char *out, size_t out_size);

// ---- Child processes -----------------------------------------------------------------

// Where one of a child's standard streams goes.
enum class Stream { caller, null, pipe };

struct SpawnOptions {
    const char *const *argv = nullptr;  // NULL-terminated
    bool search_path = false;           // argv[0] looked up on PATH
    Stream in = Stream::null;           // caller: not offered (always /dev/null or a pipe)
    Stream out = Stream::caller;
    Stream err = Stream::caller;
    bool own_group = false;  // a process group of its own, to end it whole
};

// A started child. in is the write end of its standard input, out the read end of its
// standard output, where those are pipes (both close-on-exec).
struct Child {
    pid_t pid = -1;
    UniqueFd in;
    UniqueFd out;
};

// Starts the child: standard input /dev/null or a pipe, standard output and error as the
// options say, no other descriptor of the caller, signal dispositions and mask at their
// defaults. Nothing when it could not start (also when argv[0] cannot be executed).
std::optional<Child> spawn(const SpawnOptions &opts);

// A `/bin/sh -c` style start: standard input /dev/null, standard output the caller's or
// (capture) a pipe, standard error the caller's.
inline std::optional<Child> spawn(const char *const argv[], bool capture) {
    SpawnOptions opts;
    opts.argv = argv;
    opts.out = capture ? Stream::pipe : Stream::caller;
    return spawn(opts);
}

// Waits for the child; its exit status, 128 + signal number when a signal ended it, -1 when
// it cannot be waited for.
int wait_child(pid_t pid);

// How the child gets rid of the caller's descriptors: by the C library's closefrom action
// where it has one, else by closing every number up to beyond the highest one open.
// Tests switch to the second way to try it on a C library that has the first.
void force_close_by_range(bool on);

// How long the supplicant client waits for an answer (tests shorten it).
void set_gcli_timeout_ms(int ms);

}  // namespace tq

#endif
