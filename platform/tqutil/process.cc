// Is a program running? Read from the kernel's process table, without ps.
//
// This deliberately reads the live /proc rather than the one under TQ_SYSROOT: processes are
// live state, also in the simulated router, whose stub commands are real processes; the
// simulated root's proc/ holds only the plain files the system reads. Under a simulated
// root only the processes started under it count: another root's (another simulated
// router on the same machine) or the host's are none of its business.
#include <dirent.h>

#include <cstring>
#include <string>
#include <string_view>

#include "internal.hpp"
#include "tqedge.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

namespace {

constexpr size_t kCommLength = 15;  // the kernel keeps 15 characters of a program name

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct ProcessInfo {
    std::string comm;     // without the line end
    std::string cmdline;  // arguments joined by single blanks
    std::string argv0;
};

bool read_process(const std::string &dir, ProcessInfo &info) {
    auto cmdline = tq::read_file(dir + "/cmdline");
    // Kernel threads and zombies have no command line; neither counts as running.
    if (!cmdline || cmdline->empty()) return false;
    while (!cmdline->empty() && cmdline->back() == '\0') cmdline->pop_back();
    info.argv0 = cmdline->substr(0, cmdline->find('\0'));
    for (char &c : *cmdline)
        if (c == '\0') c = ' ';
    info.cmdline = std::move(*cmdline);
    auto comm = tq::read_file(dir + "/comm");
    info.comm = comm ? std::move(*comm) : std::string();
    if (!info.comm.empty() && info.comm.back() == '\n') info.comm.pop_back();
    return true;
}

// A process is of program `name` when its kernel name or the base name of its argv[0] is
// that name (the kernel name compared in its 15-character form).
bool is_program(const ProcessInfo &info, std::string_view name) {
    if (base_name(info.argv0) == name) return true;
    return !info.comm.empty() && info.comm == name.substr(0, kCommLength);
}

// 0 when a process of that program runs whose command line contains pattern (any process
// of the program when pattern is NULL); 1 when none does; -1 on bad arguments.
int find_process(const char *name, const char *pattern) {
    if (!name || !*name) return -1;
    tq::CancelGuard no_cancel;
    tq::DirStream dir(opendir("/proc"));
    if (!dir) return 1;
    const pid_t self = getpid();
    while (const dirent *entry = readdir(dir.get())) {
        const char *p = entry->d_name;
        if (*p < '1' || *p > '9' || std::strspn(p, "0123456789") != std::strlen(p)) continue;
        if (std::atol(p) == self) continue;
        ProcessInfo info;
        if (!read_process(std::string("/proc/") + p, info)) continue;
        if (!is_program(info, name)) continue;
        if (pattern && info.cmdline.find(pattern) == std::string::npos) continue;
        if (!tq::process_under_root(std::string("/proc/") + p)) continue;
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" int getProcessRunStatus(const char *name) {
    return tq::edge_hold([&] { return find_process(name, nullptr); }, -1);
}

extern "C" int getProcessRunStatus2(const char *name, const char *pattern) {
    return tq::edge_hold([&] { return find_process(name, pattern ? pattern : ""); }, -1);
}
