// Removal of orphaned earlier instances of this program.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/core/internal.hpp"
#include "api/core/stale.hpp"
#include "tqowner.hpp"

namespace {

// Processes are live state: this is the kernel's /proc also in the simulated router.
const char *live_proc_dir() {
    return "/proc";
}

// Small /proc files only: the first line of at most one page.
std::string read_first_line(const std::string &path) {
    tq::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(fd.get(), buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    std::string line(buf, static_cast<size_t>(n));
    size_t end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    return line;
}

bool all_digits(const char *s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

namespace core {

// The parent of a process from its stat line: the fourth field, counted after the
// command name's closing parenthesis (the name itself may hold blanks and parentheses).
long parent_of(const std::string &stat_line) {
    size_t close = stat_line.rfind(')');
    if (close == std::string::npos) return -1;
    const char *p = stat_line.c_str() + close + 1;
    char state = 0;
    long ppid = -1;
    if (std::sscanf(p, " %c %ld", &state, &ppid) != 2) return -1;
    return ppid;
}

std::vector<pid_t> stale_instances(const std::string &proc_dir, const std::string &name,
                                   pid_t self) {
    std::vector<pid_t> found;
    if (name.empty()) return found;
    tq::DirStream d(opendir(proc_dir.c_str()));
    if (!d) return found;
    while (struct dirent *e = readdir(d.get())) {
        if (!all_digits(e->d_name)) continue;
        long pid = std::strtol(e->d_name, nullptr, 10);
        if (pid <= 1 || pid == self) continue;
        const std::string base = proc_dir + "/" + e->d_name;
        if (read_first_line(base + "/comm") != name) continue;
        if (parent_of(read_first_line(base + "/stat")) != 1) continue;
        found.push_back(static_cast<pid_t>(pid));
    }
    return found;
}

}  // namespace core

// The executable a process runs, or "" when it cannot be read.
static std::string exe_of(const std::string &proc_entry) {
    char buf[4096];
    ssize_t n = readlink((proc_entry + "/exe").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

extern "C" void kill_stale_instances(void) {
    const std::string proc = live_proc_dir();
    const std::string self_name = read_first_line(proc + "/self/comm");
    // Same name is not enough on a shared host: only orphans of this very executable.
    const std::string self_exe = exe_of(proc + "/self");
    if (self_exe.empty()) return;
    // An orphan left from before a package upgrade runs a file that has since been
    // replaced: the kernel shows its path with " (deleted)" after it.
    const std::string replaced = self_exe + " (deleted)";
    for (pid_t pid : core::stale_instances(proc, self_name, getpid())) {
        const std::string exe = exe_of(proc + "/" + std::to_string(pid));
        if (exe == self_exe || exe == replaced) kill(pid, SIGKILL);
    }
}
