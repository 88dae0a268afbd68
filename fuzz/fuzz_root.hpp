// A private simulated root for one fuzzing process: made once and set as TQ_SYSROOT. The
// fuzzer ends with _Exit, so nothing runs at the end: each process instead removes the roots
// of processes that are gone (/tmp/tq-fuzz-<pid>-XXXXXX).
#ifndef FUZZ_FUZZ_ROOT_HPP
#define FUZZ_FUZZ_ROOT_HPP

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline void remove_stale_roots() {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/tmp", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("tq-fuzz-", 0) != 0) continue;
        long pid = std::strtol(name.c_str() + 8, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(e.path(), ec);
    }
}

inline const std::filesystem::path &root() {
    static const std::filesystem::path dir = [] {
        remove_stale_roots();
        std::string tmpl = "/tmp/tq-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::filesystem::path p(tmpl);
        for (const char *sub : {"tmp", "tmp/.uci", "etc/config"})
            std::filesystem::create_directories(p / sub);
        setenv("TQ_SYSROOT", tmpl.c_str(), 1);
        return p;
    }();
    return dir;
}

}  // namespace fuzz

#endif
