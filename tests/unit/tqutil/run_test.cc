// Programs run from argument vectors: status, output, descriptors, large input and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal.hpp"
#include "tqutil.h"

namespace {

struct Ran {
    int rc;
    std::string out;  // "<null>" when no output came back
};

Ran run(std::vector<const char *> argv, const char *input = nullptr, size_t len = 0) {
    argv.push_back(nullptr);
    char *text = nullptr;
    Ran r{tq_run_argv(argv.data(), input, len, &text), text ? text : "<null>"};
    std::free(text);
    return r;
}

bool no_children_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

TEST(RunArgv, ReturnsTheExitStatusAndTheWholeOutputWithNoShellInBetween) {
    const std::string tricky = "a'b\"c; $(touch /tmp/x) `y` \\ *\n";
    struct Case {
        std::vector<const char *> argv;
        const char *input;
        int rc;
        std::string out;
    } cases[] = {
        {{"printf", "%s|%s\\n", "$HOME", "a b"}, nullptr, 0, "$HOME|a b\n"},
        {{"sh", "-c", "echo out; echo err >&2; exit 7"}, nullptr, 7, "out\n"},
        {{"sh", "-c", "kill -9 $$"}, nullptr, 128 + 9, ""},
        {{"cat"}, tricky.c_str(), 0, tricky},
        {{"cat"}, nullptr, 0, ""},
        {{"cat"}, "", 0, ""},
        {{"/bin/echo", "by path"}, nullptr, 0, "by path\n"},
        {{"tq-no-such-program"}, nullptr, -1, "<null>"},
        {{"/nonexistent/tool"}, nullptr, -1, "<null>"},
    };
    // qemu-user turns the C library's vfork into a fork, so a failed exec comes back as
    // the child's status 127 instead of a failed start.
    const bool emulated = std::getenv("TQ_EMULATED") != nullptr;
    for (const Case &c : cases) {
        Ran r = run(c.argv, c.input, c.input ? std::string(c.input).size() : 0);
        if (emulated && c.rc == -1 && r.rc == 127 && r.out.empty()) continue;
        EXPECT_EQ(r.rc, c.rc) << c.argv[0] << " " << (c.argv.size() > 1 ? c.argv[1] : "");
        EXPECT_EQ(r.out, c.out) << c.argv[0] << " " << (c.argv.size() > 1 ? c.argv[1] : "");
    }
    const char *const empty[] = {nullptr};
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(tq_run_argv(empty, nullptr, 0, &text), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(tq_run_argv(nullptr, nullptr, 0, nullptr), -1);
    EXPECT_TRUE(no_children_left());
}

TEST(RunArgv, AChildSeesOnlyItsOwnThreeDescriptorsWithErrorOnDevNull) {
    int plain = ::open("/dev/null", O_RDONLY);  // not close-on-exec, as FastCGI sockets are
    int high = ::fcntl(plain, F_DUPFD, 200);
    ASSERT_GE(plain, 3);
    ASSERT_GE(high, 200);
    const char *probe = "ls /proc/$$/fd; readlink /proc/$$/fd/0 /proc/$$/fd/2";
    for (bool by_range : {false, true}) {
        tq::force_close_by_range(by_range);
        EXPECT_EQ(run({"sh", "-c", probe}).out, "0\n1\n2\n/dev/null\n/dev/null\n")
            << "by range: " << by_range;
        Ran fed = run({"sh", "-c", probe}, "x", 1);
        EXPECT_EQ(fed.out.substr(0, 6), "0\n1\n2\n") << "by range: " << by_range;
        EXPECT_EQ(fed.out.find("pipe:"), 6u) << fed.out;
    }
    tq::force_close_by_range(false);
    // Without capture the output goes to /dev/null, not to the caller's standard output.
    const char *const quiet[] = {"sh", "-c", "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ]",
                                 nullptr};
    EXPECT_EQ(tq_run_argv(quiet, nullptr, 0, nullptr), 0);
    ::close(plain);
    ::close(high);
}

TEST(RunArgv, LargeInputAndOutputFlowAtOnceWithoutStalling) {
    // More than either pipe holds in both directions: writing all before reading would hang.
    std::string input;
    for (int i = 0; input.size() < 3u << 20; ++i) input += "line " + std::to_string(i) + "\n";
    Ran r = run({"cat"}, input.data(), input.size());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.size(), input.size());
    EXPECT_TRUE(r.out == input);
}

TEST(RunArgv, AChildThatStopsReadingDoesNotEndTheCallerAndLeavesNoSignalPending) {
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // the default would end this test program
    const std::string input(4u << 20, 'x');
    EXPECT_EQ(
        run({"sh", "-c", "head -c 10 >/dev/null; echo done; exit 3"}, input.data(), input.size())
            .out,
        "done\n");
    EXPECT_EQ(run({"true"}, input.data(), input.size()).rc, 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the caller's mask is restored";
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(RunArgv, PacedPiecesArriveInOrderWithThePauseBetween) {
    const tq_input_piece pieces[] = {{"first\n", 6}, {"", 0}, {"second\n", 7}};
    const char *const argv[] = {"cat", nullptr};
    char *text = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tq_run_argv_paced(argv, pieces, 3, 150, &text), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "first\nsecond\n");
    std::free(text);
    EXPECT_GE(took, std::chrono::milliseconds(300)) << "two pauses of 150 ms";
}

namespace {

// Whether the process is gone (or only a zombie that nobody reaped yet).
bool ended(pid_t pid) {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return true;
    char state = '?';
    const int got = std::fscanf(f, "%*d (%*[^)]) %c", &state);
    std::fclose(f);
    return got == 1 && (state == 'Z' || state == 'X');
}

}  // namespace

TEST(RunArgv, AToolThatOutlivesItsLimitIsKilledWithWhatItStarted) {
    char dir[] = "/tmp/tqlimit.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pidfile = std::string(dir) + "/pid";
    // A tool that started a helper of its own and hangs, with its output open or closed.
    const std::string hang = "sleep 60 & echo $! >" + pidfile + "; echo partial; wait";
    for (bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "output captured" : "output not kept");
        const char *const argv[] = {"sh", "-c", hang.c_str(), nullptr};
        char *text = nullptr;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(tq_run_argv_within(argv, 300, capture ? &text : nullptr), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
            << "returned at its limit, not when the tool ended";
        EXPECT_EQ(text, nullptr);
        std::free(text);
        FILE *f = std::fopen(pidfile.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int helper = 0;
        ASSERT_EQ(std::fscanf(f, "%d", &helper), 1);
        std::fclose(f);
        for (int i = 0; i < 100 && !ended(helper); ++i) usleep(20000);
        EXPECT_TRUE(ended(helper)) << "the helper it started was killed too";
        std::remove(pidfile.c_str());
        EXPECT_TRUE(no_children_left());
    }
    rmdir(dir);

    // Within its limit a tool answers as without one; 0 is no limit.
    for (unsigned limit : {10000u, 0u}) {
        const char *const argv[] = {"sh", "-c", "echo hi; exit 3", nullptr};
        char *text = nullptr;
        EXPECT_EQ(tq_run_argv_within(argv, limit, &text), 3);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "hi\n");
        std::free(text);
    }
}
