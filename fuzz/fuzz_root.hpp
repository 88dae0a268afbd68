// A private simulated root for one fuzzing process: made once, set as TQ_SYSROOT, removed
// when the process ends normally (a crash leaves it for inspection).
#ifndef FUZZ_FUZZ_ROOT_HPP
#define FUZZ_FUZZ_ROOT_HPP

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::filesystem::path &root() {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/tq-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::filesystem::path p(tmpl);
        for (const char *sub : {"tmp", "tmp/.uci", "etc/config"})
            std::filesystem::create_directories(p / sub);
        setenv("TQ_SYSROOT", tmpl, 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root(), ec);
        });
        return p;
    }();
    return dir;
}

}  // namespace fuzz

#endif
