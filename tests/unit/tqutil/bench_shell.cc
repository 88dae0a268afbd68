// Time per getShellCommandReturnLine("true"), beside the same command run as a process
// directly and through /bin/sh -c, in one run. Usage: bench_shell [iterations]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tqutil.h"

extern char **environ;

namespace {

double micros_per_call(int n, const std::function<void()> &call) {
    call();  // warm the caches and the dynamic linker
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) call();
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / n;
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

    double direct = micros_per_call(n, [&] { run_process("/bin/true", true_argv); });
    double shell = micros_per_call(n, [&] { run_process("/bin/sh", sh_argv); });
    double helper = micros_per_call(n, [&] { getShellCommandReturnLine("true", out, sizeof out); });
    std::printf("calls per figure: %d\n", n);
    std::printf("%-40s %8.1f us\n", "/bin/true (process)", direct);
    std::printf("%-40s %8.1f us\n", "/bin/sh -c true (process)", shell);
    std::printf("%-40s %8.1f us\n", "getShellCommandReturnLine(\"true\")", helper);
    return 0;
}
