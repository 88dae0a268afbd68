// Shell helpers: output and line ends, exit status, background jobs, process checks, quoting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal.hpp"
#include "test_root.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

namespace {

using Helper = std::function<int(const char *, char *, size_t)>;

struct LineCase {
    const char *helper_name;
    Helper helper;
    const char *cmd;
    size_t out_size;
    int result;
    const char *out;
};

std::string dynamic(const char *cmd) {
    char *text = getShellCommandReturnDynamic(cmd);
    std::string copy = text ? text : "<null>";
    std::free(text);
    return copy;
}

// Polls for a condition a background job brings about; fails the test after ten seconds.
bool eventually(const std::function<bool()> &condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool no_children_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

TEST(Shell, EachHelperReturnsItsPartOfTheOutputWithTheStatedLineEnd) {
    const Helper line = getShellCommandReturnLine;
    const Helper uci = getUciReturn;
    const Helper word = getShellCommandReturn;
    const LineCase cases[] = {
        {"line", line, "printf 'a b\\nsecond\\n'", 64, 0, "a b"},
        {"line", line, "printf 'crlf\\r\\nnext'", 64, 0, "crlf"},
        {"line", line, "printf 'no line end'", 64, 0, "no line end"},
        {"line", line, "printf '\\nsecond\\n'", 64, 0, ""},
        {"line", line, "true", 64, 0, ""},
        {"line", line, "echo out; exit 3", 64, 0, "out"},
        {"line", line, "echo abcdef", 4, 0, "abc"},
        {"line", line, "printf 'cut at \\rmore\\n'", 9, 0, "cut at \r"},
        {"line", line, "echo err >&2; echo out", 64, 0, "out"},
        {"uci", uci, "printf '192.168.8.1\\n'", 128, 0, "192.168.8.1"},
        {"uci", uci, "printf 'x\\r\\n'", 128, 0, "x"},
        {"uci", uci, "true", 128, 0, ""},
        {"word", word, "printf 'dhcp\\n'", 64, 0, "dhcp"},
        {"word", word, "printf '  pppoe extra\\nmore\\n'", 64, 0, "pppoe"},
        {"word", word, "printf '\\n\\teth0.2'", 64, 0, "eth0.2"},
        {"word", word, "echo abcdef", 4, 0, "abc"},
        {"word", word, "true", 64, 0, ""},
    };
    for (const LineCase &c : cases) {
        char out[256];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(c.helper(c.cmd, out, c.out_size), c.result) << c.helper_name << ": " << c.cmd;
        EXPECT_STREQ(out, c.out) << c.helper_name << ": " << c.cmd;
        EXPECT_EQ(out[c.out_size], 'X') << c.helper_name << " wrote past its buffer: " << c.cmd;
    }
}

TEST(Shell, DynamicReturnsTheOutputExactlyAsPrintedOrNullWhenThereIsNone) {
    EXPECT_EQ(dynamic("printf 'a\\nb\\n'"), "a\nb\n");
    EXPECT_EQ(dynamic("printf 'a\\r\\n\\n'"), "a\r\n\n");
    EXPECT_EQ(dynamic("printf 'tail'"), "tail");
    EXPECT_EQ(dynamic("true"), "<null>");
    EXPECT_EQ(dynamic("echo only-error >&2"), "<null>");
}

TEST(Shell, DynamicReadsOutputLargerThanOneMebibyteWhole) {
    // 3 MiB of numbered lines: any cap or lost chunk shows as a wrong length or last line.
    char *text = getShellCommandReturnDynamic(
        "i=0; while [ $i -lt 3 ]; do head -c 1048576 /dev/zero | tr '\\0' 'x'; "
        "echo; i=$((i+1)); done; echo end");
    ASSERT_NE(text, nullptr);
    std::string out(text);
    std::free(text);
    EXPECT_EQ(out.size(), 3u * (1048576 + 1) + 4);
    EXPECT_EQ(out.substr(out.size() - 5), "\nend\n");
    EXPECT_EQ(out.find_first_not_of("x\n"), out.size() - 4);
}

TEST(Shell, ExecCommandReturnsTheExitStatus) {
    EXPECT_EQ(execCommand("true"), 0);
    EXPECT_EQ(execCommand("exit 7"), 7);
    EXPECT_EQ(execCommand("exit 255"), 255);
    EXPECT_EQ(execCommand("kill -9 $$"), 128 + 9);
}

TEST(Shell, EveryHelperRefusesAMissingCommandOrBuffer) {
    char out[8] = "keep";
    EXPECT_EQ(execCommand(nullptr), -1);
    EXPECT_NE(fork_exec2(nullptr), 0);
    EXPECT_EQ(getShellCommandReturnLine(nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(getUciReturn("true", nullptr, 8), -1);
    EXPECT_EQ(getShellCommandReturn("true", out, 0), -1);
    EXPECT_EQ(getShellCommandReturnDynamic(nullptr), nullptr);
    EXPECT_TRUE(no_children_left());
}

TEST(Shell, ChildrenRunWithDefaultSignalsEvenWhenTheCallerIgnoresSigpipe) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    // A shell keeps signals that were ignored when it started: it survives its own SIGPIPE
    // only if we passed the caller's disposition on.
    EXPECT_EQ(execCommand("kill -PIPE $$; exit 0"), 128 + SIGPIPE);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(Shell, AChildSeesOnlyItsOwnThreeDescriptorsAndReadsFromDevNull) {
    // Descriptors the caller holds without close-on-exec, as the FastCGI socket is.
    int plain = ::open("/dev/null", O_RDONLY);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int high = ::fcntl(plain, F_DUPFD, 200);
    ASSERT_GE(plain, 3);
    ASSERT_GE(high, 200);

    for (bool by_range : {false, true}) {
        tq::force_close_by_range(by_range);
        // The shell lists its own table, so the lister's directory handle does not show.
        EXPECT_EQ(dynamic("ls /proc/$$/fd"), "0\n1\n2\n") << "by range: " << by_range;
        EXPECT_EQ(dynamic("readlink /proc/$$/fd/0"), "/dev/null\n") << "by range: " << by_range;
        EXPECT_EQ(dynamic("cat"), "<null>") << "standard input must be empty";
    }
    tq::force_close_by_range(false);
    for (int fd : {plain, fds[0], fds[1], high}) ::close(fd);
}

TEST(Shell, BackgroundCommandOutlivesTheCallAndLeavesNoChildToReap) {
    TestRoot root;
    const std::string dir = root.dir().string();
    const std::string cmd = "echo $$ > " + dir + "/pid; while [ ! -e " + dir +
                            "/go ]; do sleep 0.05; done; echo done > " + dir + "/done";
    ASSERT_EQ(fork_exec2(cmd.c_str()), 0);

    // The call has returned and reaped its own shell; the job runs on, adopted elsewhere.
    EXPECT_TRUE(no_children_left());
    ASSERT_TRUE(eventually([&] { return slurp(root.at("/pid")).find('\n') != std::string::npos; }));
    const pid_t job = std::atoi(slurp(root.at("/pid")).c_str());
    ASSERT_GT(job, 1);
    EXPECT_EQ(::kill(job, 0), 0) << "the background job should still run";
    EXPECT_FALSE(std::filesystem::exists(root.at("/done")));

    root.write("/go", "");
    EXPECT_TRUE(eventually([&] { return slurp(root.at("/done")) == "done\n"; }));
    EXPECT_TRUE(no_children_left());
}

TEST(Shell, ManyThreadsRunCommandsAtOnceWithoutMixingOutputs) {
    // qemu-user forks itself for every child; doing that from several threads at once can
    // deadlock inside the emulator, whatever the program does.
    if (std::getenv("TQ_EMULATED")) GTEST_SKIP() << "emulator cannot spawn from many threads";
    std::vector<std::thread> threads;
    std::vector<std::string> got(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &got] {
            for (int i = 0; i < 20; ++i) {
                char out[32];
                std::string cmd = "echo worker" + std::to_string(t);
                getShellCommandReturnLine(cmd.c_str(), out, sizeof out);
                if (got[t].empty() || got[t] == out)
                    got[t] = out;
                else
                    got[t] = "mixed";
            }
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(got[t], "worker" + std::to_string(t));
    EXPECT_TRUE(no_children_left());
}

TEST(Shell, ProcessStatusFindsARunningProgramByNameAndCommandLine) {
    TestRoot root;
    const auto dir = root.dir();
    // A copied binary, found by argv[0], and a script, found by its kernel name (argv[0]
    // of a script is its interpreter).
    std::filesystem::copy_file("/bin/sleep", dir / "tq-probe-bin");
    root.write("/run", "");
    root.write("/tq-probe-script",
               "#!/bin/sh\nwhile [ -e " + dir.string() + "/run ]; do sleep 0.05; done\n");
    std::filesystem::permissions(dir / "tq-probe-script", std::filesystem::perms::owner_all);
    const std::string start =
        "echo $$ > " + dir.string() + "/pid1; exec " + dir.string() + "/tq-probe-bin 30";
    // Out of the test's output: a job holding it would keep the test runner waiting.
    const std::string start2 = "exec " + dir.string() + "/tq-probe-script eth0.2 >/dev/null 2>&1";
    ASSERT_EQ(fork_exec2(start.c_str()), 0);
    ASSERT_EQ(fork_exec2(start2.c_str()), 0);
    ASSERT_TRUE(eventually([] { return getProcessRunStatus("tq-probe-bin") == 0; }));
    ASSERT_TRUE(eventually([] { return getProcessRunStatus("tq-probe-script") == 0; }));

    EXPECT_EQ(getProcessRunStatus2("tq-probe-bin", "tq-probe-bin 30"), 0);
    EXPECT_NE(getProcessRunStatus2("tq-probe-bin", "tq-probe-bin 31"), 0);
    EXPECT_EQ(getProcessRunStatus2("tq-probe-script", "tq-probe-script eth0.2"), 0);
    EXPECT_NE(getProcessRunStatus2("tq-probe-script", "tq-probe-script eth0.1"), 0);
    EXPECT_NE(getProcessRunStatus("tq-probe"), 0) << "a name is matched whole";
    EXPECT_NE(getProcessRunStatus("tq-probe-none"), 0);
    EXPECT_NE(getProcessRunStatus(nullptr), 0);

    const pid_t pid = std::atoi(slurp(root.at("/pid1")).c_str());
    if (pid > 1) ::kill(pid, SIGKILL);
    std::filesystem::remove(root.at("/run"));
    EXPECT_TRUE(eventually([] { return getProcessRunStatus("tq-probe-bin") != 0; }));
    EXPECT_TRUE(eventually([] { return getProcessRunStatus("tq-probe-script") != 0; }));
}

TEST(Shell, WaitProcessTimeoutReturnsZero) {
    EXPECT_EQ(wait_process_timeout(0), 0);
    EXPECT_EQ(wait_process_timeout(-5), 0);
    EXPECT_EQ(wait_process_timeout(1), 0);
}

TEST(Shell, QuotedWordsSurviveTheShell) {
    const struct {
        const char *text, *quoted;
    } cases[] = {
        {"", ""},
        {"/proc/mounts", "/proc/mounts"},
        {"/tmp/my root/proc/mounts", "'/tmp/my root/proc/mounts'"},
        {"/tmp/it's/x", "'/tmp/it'\\''s/x'"},
        {"/tmp/$(reboot);`id`", "'/tmp/$(reboot);`id`'"},
    };
    for (const auto &c : cases) EXPECT_EQ(tq::shell_quote(c.text), c.quoted) << c.text;

    // A simulated root whose path holds a blank and a quote still reaches its files.
    TestRoot root;
    const std::filesystem::path odd = root.dir() / "my root's";
    std::filesystem::create_directories(odd / "proc");
    std::ofstream(odd / "proc/mounts") << "ubi0:rootfs_data /overlay ubifs rw 0 0\n";
    setenv("TQ_SYSROOT", odd.c_str(), 1);
    char out[128] = {};
    const std::string cmd = "cat " + tq_root_path_quoted("/proc/mounts") + " |grep -e ubi";
    EXPECT_EQ(getShellCommandReturnLine(cmd.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "ubi0:rootfs_data /overlay ubifs rw 0 0");
}
