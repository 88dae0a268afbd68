// Online firmware: background download with progress, one-click upgrade, the testing
// channel and the automatic-update daemon.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/firmware/firmware.h"
#include "api/endpoints/firmware/firmware_rules.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/request/request.h"
#include "tqcancel.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

using endpoints::fail;
using namespace firmware;

constexpr const char *kDaemon = "tqautoupdater";
constexpr std::size_t kCommLength = 15;

struct Process {
    pid_t pid;
    std::string comm, argv0, cmdline;  // cmdline: arguments joined by single blanks
};

// The live processes (not api itself) for which keep() holds; their kernel names are read
// only when asked for (every file of /proc costs). Kernel threads and zombies have no
// command line and never count.
template <class Keep>
std::vector<Process> processes(bool with_comm, Keep &&keep) {
    std::vector<Process> found;
    tq::DirStream dir(opendir("/proc"));
    if (!dir) return found;
    const pid_t self = getpid();
    while (const dirent *e = readdir(dir.get())) {
        const char *p = e->d_name;
        if (*p < '1' || *p > '9' || std::strspn(p, "0123456789") != std::strlen(p)) continue;
        Process proc{static_cast<pid_t>(std::atol(p)), {}, {}, {}};
        if (proc.pid == self) continue;
        const std::string path = std::string("/proc/") + p;
        auto cmdline = tq::read_file(path + "/cmdline", 1 << 16);
        if (!cmdline || cmdline->empty()) continue;
        while (!cmdline->empty() && cmdline->back() == '\0') cmdline->pop_back();
        proc.argv0 = cmdline->substr(0, cmdline->find('\0'));
        for (char &c : *cmdline)
            if (c == '\0') c = ' ';
        proc.cmdline = std::move(*cmdline);
        if (auto comm = with_comm ? tq::read_file(path + "/comm", 64) : std::nullopt) {
            proc.comm = std::move(*comm);
            if (!proc.comm.empty() && proc.comm.back() == '\n') proc.comm.pop_back();
        }
        if (keep(proc) && tq::process_under_root(path)) found.push_back(std::move(proc));
    }
    return found;
}

// A process whose command line holds text, as "ps -w | grep text | grep -v grep" finds it,
// without a shell line around the text.
bool command_line_running(const std::string &text) {
    return !processes(false, [&](const Process &p) {
                return p.cmdline.find(text) != std::string::npos &&
                       p.cmdline.find("grep") == std::string::npos;
            }).empty();
}

bool is_program(const Process &p, std::string_view name) {
    std::size_t slash = p.argv0.rfind('/');
    std::string_view base = slash == std::string::npos
                                ? std::string_view(p.argv0)
                                : std::string_view(p.argv0).substr(slash + 1);
    return base == name || (!p.comm.empty() && p.comm == name.substr(0, kCommLength));
}

// Stops every process of the daemon (its program name exactly; never a process that merely
// mentions the name in its arguments).
void stop_daemon() {
    for (const Process &p :
         processes(true, [](const Process &p) { return is_program(p, kDaemon); }))
        ::kill(p.pid, SIGKILL);
}

void start_daemon() {
    fork_exec2(shell_word(tq_root_path("/usr/bin/tqautoupdater")).c_str());
}

std::string download_pattern() {
    return server_base() + "/firmware";
}

bool file_exists(const char *device_path) {
    struct stat st {};
    return ::stat(tq_root_path(device_path).c_str(), &st) == 0;
}

std::string list_first_version() {
    auto list = endpoints::read_device_file(kList);
    return list ? std::string(field(first_line(*list), 1).substr(0, 511)) : std::string();
}

std::string list_file_name() {
    auto list = endpoints::read_device_file(kList);
    return list ? std::string(field(first_line(*list), 2).substr(0, 255)) : std::string();
}

// The check for a running download and the start of a new one are one step: three
// requests at the same moment start one download.
int download(json_object *output) {
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> owner(image_owner_lock());
    ::unlink(tq_root_path(kImage).c_str());
    const std::string url = directory_url();
    if (getProcessRunStatus2("wget", download_pattern().c_str()) == 0 || download_running()) {
        manual_upload().store(0);
        return fail(output, "firmware downloading", 0);
    }
    if (!file_exists(kList) || list_first_version().empty()) {
        online_check(output);
        if (gjson_contain_key(output, "has_new") && !gjson_get_boolean(output, "has_new"))
            return fail(output, "new firmware not available", -99);
    }
    if (command_line_running(url)) {
        gjson_add_string(output, "status", "downloading");
        manual_upload().store(0);
        return 0;
    }
    auto list = endpoints::read_device_file(kList);
    const std::string text = list ? *list : std::string();
    endpoints::add(output, "fml", text);
    std::string file;
    if (std::strlen(text.c_str()) >= 6) file = list_file_name();
    if (file.empty()) return fail(output, "command failed", -99);

    // The address is one quoted word: nothing the server lists can add shell syntax.
    const std::string temp = shell_word(tq_root_path(kImageTemp));
    // In the background, in a subshell that never execs (":" comes last): its command line,
    // which names the temporary image, can be read from its start to its end. A shell in
    // the middle of an exec shows none, and a second download could start then.
    const std::string job = "(wget -T 30 " + shell_word(url + "/" + file) + " -O " + temp +
                            " >/dev/null; mv " + temp + " " + shell_word(tq_root_path(kImage)) +
                            "; :) </dev/null >/dev/null 2>&1 &";
    execCommand(job.c_str());
    gjson_add_string(output, "status", "downloading");
    firmware_size().store(list ? listed_size(*list) : 0);
    manual_upload().store(0);
    return 0;
}

int download_progress(json_object *output) {
    if (command_line_running(download_pattern())) {
        gjson_add_boolean(output, "downloading", 1);
        struct stat st {};
        long long written = ::stat(tq_root_path(kImageTemp).c_str(), &st) == 0
                                ? static_cast<long long>(st.st_size)
                                : 0;
        endpoints::add(output, "percent", progress_text(written, firmware_size().load()));
        return 0;
    }
    const timespec pause{0, 100 * 1000};
    nanosleep(&pause, nullptr);
    gjson_add_boolean(output, "downloading", 0);
    const bool done = file_exists(kImage);
    if (done) firmware_size().store(0);
    gjson_add_boolean(output, "completed", done);
    return 0;
}

int oneclick_upgrade(json_object *input, json_object *output) {
    {
        tq::Uci uci;
        if (gjson_contain_key(input, "debug")) {
            if (gjson_get_boolean(input, "debug"))
                uci.set("tqconfig.autoupdate.firmware_path", testing_url().substr(0, 255).c_str());
            else
                uci.remove("tqconfig.autoupdate.firmware_path");
            uci.commit("tqconfig");
        } else if (!uci.get("tqconfig.autoupdate.firmware_path", kFirmwarePathSize).empty()) {
            uci.remove("tqconfig.autoupdate.firmware_path");
            uci.commit("tqconfig");
        }
    }
    clear_downloads();
    if (!check_has_new(output)) return -99;

    const std::string url = directory_url();
    const std::string file = list_file_name();
    const bool keep =
        !gjson_contain_key(input, "keepconfig") || gjson_get_boolean(input, "keepconfig");
    const char *mode = gjson_get_boolean(input, "partial_reservation") ? "partial_reservation"
                       : keep                                          ? "-c"
                                                                       : "-n";
    const std::string cmd = shell_word(tq_root_path("/usr/bin/one_click_upgrade")) + " " +
                            shell_word(url + "/" + file) + " " + mode;
    fork_exec2(cmd.c_str());
    return 0;
}

int debug_channel(json_object *input) {
    tq::Uci uci;
    if (gjson_get_boolean(input, "enable"))
        uci.set("tqconfig.autoupdate.firmware_path", testing_url().substr(0, 255).c_str());
    else
        uci.remove("tqconfig.autoupdate.firmware_path");
    uci.commit("tqconfig");
    return 0;
}

int autoupgrade_set(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "enable", "parameter (enable)")) return r;
    if (!endpoints::storable_members(input, {{"time", 32}}))
        return fail(output, "format error", -4);
    const bool enable = gjson_get_boolean(input, "enable");
    const char *time = gjson_get_string(input, "time");
    {
        tq::Uci uci;
        uci.set("tqconfig.autoupdate.time", time ? time : "");
        uci.set("tqconfig.autoupdate.enable", enable ? "1" : "0");
        uci.commit("tqconfig");
    }
    // A running daemon is restarted, so that it runs with the new time.
    stop_daemon();
    if (enable) start_daemon();
    return 0;
}

int autoupgrade_get(json_object *output) {
    tq::Uci uci;
    const std::string time = uci.get("tqconfig.autoupdate.time", 12);
    const std::string enable = uci.get("tqconfig.autoupdate.enable", 12);
    uci.reset();
    gjson_add_boolean(output, "enabled", enable == "1");
    endpoints::add(output, "time", time);
    return 0;
}

}  // namespace

void firmware::clear_downloads() {
    ::unlink(tq_root_path(kImage).c_str());
    ::unlink(tq_root_path(kList).c_str());
    free_trash_files();
}

namespace firmware {

std::mutex &image_owner_lock() {
    static std::mutex lock;
    return lock;
}

// The job's command line names the temporary image from its start to its end.
bool download_running() {
    return command_line_running(tq_root_path(kImageTemp));
}

}  // namespace firmware

extern "C" int firmware_one_click_upgrade_prepare(void) {
    return endpoints::c_edge("firmware_one_click_upgrade_prepare", endpoints::kFailedInside, [] {
        clear_downloads();
        return 0;
    });
}

int handlers::api_firmware_download(json_object *, json_object *output) {
    return download(output);
}

int handlers::api_firmware_downloadprogress(json_object *, json_object *output) {
    return download_progress(output);
}

int handlers::api_firmware_oneclick_upgrade(json_object *input, json_object *output) {
    return oneclick_upgrade(input, output);
}

int handlers::api_firmware_debug(json_object *input, json_object *) {
    return debug_channel(input);
}

int handlers::api_firmware_autoupgrade_set(json_object *input, json_object *output) {
    return autoupgrade_set(input, output);
}

int handlers::api_firmware_autoupgrade_get(json_object *, json_object *output) {
    return autoupgrade_get(output);
}
