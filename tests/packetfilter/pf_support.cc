#include "pf_support.hpp"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

namespace pf {
std::vector<std::pair<int, std::string>> g_log;
}

// ---- syslog as the library writes it ------------------------------------------------------
// Defined here, these take the place of the C library's for libaccessctl in this process.
namespace {
void record(int priority, const char *format, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    pf::g_log.emplace_back(priority & LOG_PRIMASK, text);
}
}  // namespace

extern "C" void syslog(int priority, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record(priority, format, ap);
    va_end(ap);
}

// glibc's fortified syslog; no header declares it.
extern "C" void __syslog_chk(int priority, int, const char *format, ...);
extern "C" void __syslog_chk(int priority, int, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record(priority, format, ap);
    va_end(ap);
}

namespace pf {

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path &path, const std::string &text, fs::perms mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (mode != fs::perms::none) fs::permissions(path, mode);
}

std::pair<std::string, int> run(const std::string &cmd) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

namespace {
std::string netns_id(const char *link) {
    std::error_code ec;
    return fs::read_symlink(link, ec).string();
}
}  // namespace

std::string enter_new_netns() {
    const std::string before = netns_id("/proc/self/ns/net");
    if (unshare(CLONE_NEWNET) != 0)
        return std::string(
                   "packet-filter tests need a network namespace of their own: "
                   "unshare(-n) failed (") +
               std::strerror(errno) + "); run them as root";
    const std::string now = netns_id("/proc/self/ns/net");
    const std::string init = netns_id("/proc/1/ns/net");
    if (now.empty() || now == before || now == init)
        return "not in a new network namespace (" + now + "); refusing to touch the packet filter";
    return "";
}

int wait_exit(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool still_running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void settle() {
    struct timespec ts = {0, 300 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

namespace {
fs::path g_child_log;

void dump_child_log() {
    std::ofstream out(g_child_log);
    for (const auto &entry : g_log) out << entry.second << "\n";
}
}  // namespace

ChildRun in_child(const fs::path &dir, const std::function<void()> &fn) {
    const fs::path out_file = dir / "child.out";
    g_child_log = dir / "child.log";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        FILE *out = std::freopen(out_file.c_str(), "w", stdout);
        if (!out) _exit(120);
        g_log.clear();
        std::atexit(dump_child_log);
        fn();
        std::exit(0);
    }
    ChildRun result;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_file);
    std::istringstream lines(read_file(g_child_log));
    for (std::string line; std::getline(lines, line);) result.log.push_back(line);
    return result;
}

TestRoot::TestRoot(const std::string &zone_command) : command_(zone_command) {
    char tmpl[] = "/tmp/tq-packetfilter-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    root_ = tmpl;
    write_file(root_ / "bin" / command_,
               "#!/bin/sh\n"
               "echo \"$*\" >> \"$TQ_SYSROOT/" +
                   command_ +
                   ".log\"\n"
                   "[ \"$1\" = zone ] && [ -f \"$TQ_SYSROOT/zones/$2\" ] || exit 1\n"
                   "cat \"$TQ_SYSROOT/zones/$2\"\n",
               fs::perms::owner_all);
    fs::create_directories(root_ / "etc/config");
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "var/run");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
    setenv("TQ_SYSROOT", root_.c_str(), 1);
    setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    g_log.clear();
}

TestRoot::~TestRoot() {
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    unsetenv("TQ_SYSROOT");
    if (!root_.empty()) fs::remove_all(root_);
}

void TestRoot::config(const std::string &text) const {
    write_file(root_ / "etc/config/tq_firewall", text);
}

void TestRoot::zone(const std::string &name, const std::string &devices) const {
    write_file(root_ / "zones" / name, devices);
}

std::string TestRoot::zone_calls() const {
    return read_file(root_ / (command_ + ".log"));
}

pid_t start_aclboot() {
    pid_t pid = -1;
    char *argv[] = {const_cast<char *>(ACLBOOT_PATH), nullptr};
    if (posix_spawn(&pid, ACLBOOT_PATH, nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

}  // namespace pf
