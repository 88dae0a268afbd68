// What the packet-filter tests share: files and commands of a test, a fresh network namespace,
// the system log as the library writes it, and calls run in a child of their own.
#ifndef TESTS_PACKETFILTER_PF_SUPPORT_HPP
#define TESTS_PACKETFILTER_PF_SUPPORT_HPP

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pf {

namespace fs = std::filesystem;

std::string read_file(const std::string &path);
void write_file(const fs::path &path, const std::string &text, fs::perms mode = fs::perms::none);

// Output (standard output and error together) and status of a fixed test command line.
std::pair<std::string, int> run(const std::string &cmd);

// Moves the calling process into a network namespace of its own: "" when it did, else why not
// (the tests then fail with that text).
std::string enter_new_netns();

// Exit status of pid, or -1 when it has not ended within about ten seconds (then it is killed).
int wait_exit(pid_t pid);
bool still_running(pid_t pid);
void settle();

// What the library sent to syslog in this process, priority and text.
extern std::vector<std::pair<int, std::string>> g_log;

// What a call left behind when it ran in a child of its own: its standard output, its
// system-log lines and its exit status (the library may end the process).
struct ChildRun {
    std::string out;
    std::vector<std::string> log;
    int status = -1;
};
ChildRun in_child(const fs::path &dir, const std::function<void()> &fn);

// A simulated root in a temporary directory with a stub of the firewall's zone command
// (bin/<name>) that answers "<name> zone NAME" from <root>/zones/NAME and logs its arguments to
// <root>/<name>.log, first on PATH; TQ_SYSROOT and PATH are restored when it goes.
class TestRoot {
  public:
    explicit TestRoot(const std::string &zone_command);
    ~TestRoot();
    TestRoot(const TestRoot &) = delete;
    TestRoot &operator=(const TestRoot &) = delete;

    const fs::path &path() const { return root_; }
    void config(const std::string &text) const;
    void zone(const std::string &name, const std::string &devices) const;
    std::string zone_calls() const;

  private:
    fs::path root_;
    std::string command_;
    std::string old_path_;
};

// Starts aclboot with the current root and PATH; returns its pid.
pid_t start_aclboot();

}  // namespace pf

#endif
