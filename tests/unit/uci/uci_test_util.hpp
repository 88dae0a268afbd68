// Shared by the UCI store tests: a private root under TQ_SYSROOT and a runner for the
// `uci` command.
#ifndef UCI_TEST_UTIL_HPP
#define UCI_TEST_UTIL_HPP

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_root.hpp"

namespace fs = std::filesystem;

inline const fs::path kFixtures = UCI_FIXTURES_DIR;

inline std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh root (TQ_SYSROOT) per test with <root>/etc/config and <root>/tmp.
class RootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "etc/config");
        fs::create_directories(root_ / "tmp");
    }
    // Copies a fixture (relative to the fixture dir) in as package `name`, writable.
    void install(const std::string &fixture, const std::string &name) {
        fs::path to = config(name);
        fs::copy_file(kFixtures / fixture, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    }
    void install(const std::string &fixture) {
        install(fixture, fs::path(fixture).filename().string());
    }
    fs::path config(const std::string &name) const { return root_ / "etc/config" / name; }
    fs::path changes(const std::string &name) const { return root_ / "tmp/.uci" / name; }

    TestRoot sysroot_;
    const fs::path &root_ = sysroot_.dir();
};

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with args, standard input from the text input.
inline Result run_program(std::vector<std::string> argv, const std::string &input = "") {
    char in_path[] = "/tmp/uci-test-in.XXXXXX";
    int in = mkostemp(in_path, O_CLOEXEC);
    if (in < 0) return {};
    unlink(in_path);
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(in, 0, SEEK_SET) != 0) {
        close(in);
        return {};
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char *> cargv;
        for (auto &a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    close(in);
    close(out[1]);
    close(err[1]);
    Result r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && poll(fds, 2, -1) > 0) {
        for (auto &f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
                --open_fds;
                continue;
            }
            (f.fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// Runs a program of this build (under the target emulator, words split at '|', in a cross
// build).
inline Result run_target_program(const std::vector<std::string> &argv,
                                 const std::string &input = "") {
    std::vector<std::string> full;
    std::stringstream emu(TQ_TEST_EMULATOR);
    for (std::string w; std::getline(emu, w, '|');)
        if (!w.empty()) full.push_back(w);
    full.insert(full.end(), argv.begin(), argv.end());
    return run_program(std::move(full), input);
}

// Runs our uci command.
inline Result run_uci(const std::vector<std::string> &args, const std::string &input = "") {
    std::vector<std::string> argv = {TQ_UCI_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_target_program(argv, input);
}

#endif
