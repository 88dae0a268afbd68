// Time per getShellCommandReturnLine("true"), beside the same command run as a process
// directly and through /bin/sh -c, in one run. Usage: bench_shell [iterations]
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tqutil.h"

extern char **environ;

namespace {

// The three calls take turns, so that a change in the machine's load reaches all alike.
std::array<double, 3> micros_per_call(int n, const std::array<std::function<void()>, 3> &calls) {
    for (const auto &call : calls) call();  // warm the caches and the dynamic linker
    std::array<double, 3> spent{};
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < calls.size(); ++k) {
            auto start = std::chrono::steady_clock::now();
            calls[k]();
            std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
            spent[k] += d.count();
        }
    for (double &s : spent) s /= n;
    return spent;
}

void run_process(const char *path, char *const argv[]) {
    pid_t pid;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) std::exit(1);
    int status;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char **argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    char true_name[] = "true", sh[] = "sh", dash_c[] = "-c";
    char *true_argv[] = {true_name, nullptr};
    char *sh_argv[] = {sh, dash_c, true_name, nullptr};
    char out[64];

    auto us = micros_per_call(
        n, {[&] { run_process("/bin/true", true_argv); }, [&] { run_process("/bin/sh", sh_argv); },
            [&] { getShellCommandReturnLine("true", out, sizeof out); }});
    std::printf("calls per figure: %d\n", n);
    std::printf("%-40s %8.1f us\n", "/bin/true (process)", us[0]);
    std::printf("%-40s %8.1f us\n", "/bin/sh -c true (process)", us[1]);
    std::printf("%-40s %8.1f us\n", "getShellCommandReturnLine(\"true\")", us[2]);
    return 0;
}
