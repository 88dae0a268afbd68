// Pure pieces of the core: request paths, the watchdog's threshold, stale instances.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_root.hpp"

#include "api/core/core.h"
#include "api/core/internal.hpp"
#include "api/core/stale.hpp"
#include "tqowner.hpp"

namespace fs = std::filesystem;

namespace {

TEST(RequestPath, OnlyALeadingApiIsRemoved) {
    struct Case {
        const char *path_info;
        const char *path;
    } cases[] = {
        {"/api/router/login", "/router/login"}, {"/api", ""},       {"/apifoo", "foo"},
        {"/router/login", "/router/login"},     {nullptr, "empty"}, {"/ap", "/ap"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(fcgi_request_path(c.path_info), c.path)
            << (c.path_info ? c.path_info : "NULL");
}

TEST(Watchdog, WholeSecondsAreComparedSoThirtyPointNineIsNotYetPast) {
    const int64_t s = 1000000;
    EXPECT_FALSE(core::past_threshold(0, 30 * s + 900000, 30));
    EXPECT_TRUE(core::past_threshold(0, 31 * s, 30));
    // The 64-bit clock goes on beyond 36 minutes of processor time.
    const int64_t late = int64_t{3000} * s;
    EXPECT_FALSE(core::past_threshold(late, late + 30 * s, 30));
    EXPECT_TRUE(core::past_threshold(late, late + 31 * s, 30));
}

// Each guarded call runs on a thread of its own, as requests do on their workers.
TEST(SlowRequests, SixRunAtOnceAndASeventhIsBusyUntilOneEnds) {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    bool release = false;
    std::vector<std::thread> six;
    for (int i = 0; i < core::kSlowRequestsMax; ++i)
        six.emplace_back([&] {
            tq::JsonPtr out(json_object_new_object());
            core::run_guarded(true, false, out.get(), [&] {
                std::unique_lock<std::mutex> lock(m);
                ++running;
                cv.notify_all();
                cv.wait(lock, [&] { return release; });
                return 0;
            });
        });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return running == core::kSlowRequestsMax; });
    }
    auto seventh = [] {
        tq::JsonPtr out(json_object_new_object());
        int ran = 0;
        const int code = core::run_guarded(true, false, out.get(), [&] { return ++ran, 7; });
        return std::make_pair(code, ran);
    };
    std::pair<int, int> refused, quick;
    std::thread([&] { refused = seventh(); }).join();
    EXPECT_EQ(refused, std::make_pair(core::kBusy, 0));
    // A request that is not slow runs beside the six.
    std::thread([&] {
        tq::JsonPtr out(json_object_new_object());
        quick.first = core::run_guarded(false, true, out.get(), [] { return 3; });
    }).join();
    EXPECT_EQ(quick.first, 3);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto &t : six) t.join();
    std::thread([&] { refused = seventh(); }).join();
    EXPECT_EQ(refused, std::make_pair(7, 1));
}

TEST(WriterLock, NestedTakesAndAPauseLetOtherWritersIn) {
    ASSERT_TRUE(core::writer_lock_within(1000));
    ASSERT_TRUE(core::writer_lock_within(1000));  // a plug-in handler calling a writing built-in
    auto other_writer_gets_in = [] {
        bool in = false;
        std::thread([&] {
            core::WriterHold hold;
            in = hold.held();
        }).join();
        return in;
    };
    {
        core::WriterPause waiting;
        EXPECT_FALSE(core::writer_held());
        EXPECT_TRUE(other_writer_gets_in());
    }
    EXPECT_TRUE(core::writer_held());
    EXPECT_FALSE(core::writer_lost());
    core::writer_unlock();
    core::writer_unlock();
    EXPECT_FALSE(core::writer_held());
    EXPECT_TRUE(other_writer_gets_in());
}

TEST(WriterLock, AWaitForAWriterThatDoesNotEndIsBounded) {
    ASSERT_TRUE(core::writer_lock_within(1000));
    auto from_another_thread = [](auto &&what) {
        std::thread t(what);
        t.join();
    };
    from_another_thread([] { EXPECT_FALSE(core::writer_lock_within(50)); });
    EXPECT_TRUE(core::writer_lock_within(50)) << "the holder takes it again at once";
    core::writer_unlock();
    core::writer_unlock();
    from_another_thread([] {
        ASSERT_TRUE(core::writer_lock_within(1000));
        core::writer_unlock();
    });
}

// A writer that took the lock during another's pause and keeps it: the paused one gets it
// back within the bound or not at all, and then its request answers "busy" whatever the
// handler returned, while the plug-in list it holds stays its own.
TEST(WriterLock, APauseWhoseRetakeTimesOutLosesTheLockAndAnswersBusy) {
    setenv("TQ_LOCK_WAIT_MS", "200", 1);
    std::mutex m;
    std::condition_variable cv;
    bool taken = false, release = false;
    std::thread holder;
    tq::JsonPtr out(json_object_new_object());
    int result = 0;
    std::thread([&] {
        core::begin_request();
        ASSERT_TRUE(core::lock_within(core::CoreLock::plugin_list, 1000));
        result = core::run_guarded(false, true, out.get(), [&] {
            core::WriterPause waiting;
            holder = std::thread([&] {
                ASSERT_TRUE(core::writer_lock_within(1000));
                {
                    std::unique_lock<std::mutex> lock(m);
                    taken = true;
                    cv.notify_all();
                    cv.wait(lock, [&] { return release; });
                }
                core::writer_unlock();
            });
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return taken; });
            lock.unlock();
            EXPECT_FALSE(waiting.resume());
            EXPECT_FALSE(core::writer_held());
            gjson_add_string(out.get(), "partial", "x");
            return 0;
        });
        EXPECT_TRUE(core::writer_lost());
        core::unlock(core::CoreLock::plugin_list);
    }).join();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    unsetenv("TQ_LOCK_WAIT_MS");
    EXPECT_EQ(result, core::kBusy);
    EXPECT_STREQ(json_object_to_json_string_ext(out.get(), JSON_C_TO_STRING_PLAIN),
                 "{\"msg\":\"busy\"}");
}

// In the order and out of it: a lock held already is taken again at any time.
TEST(LockOrder, LocksTakenInTheirOrderOrAgainPass) {
    using core::CoreLock;
    ASSERT_TRUE(core::lock_within(CoreLock::custom_api, 1000));
    ASSERT_TRUE(core::lock_within(CoreLock::plugin_list, 1000));
    ASSERT_TRUE(core::writer_lock_within(1000));
    ASSERT_TRUE(core::lock_within(CoreLock::plugin_list, 1000));  // a plug-in's built-in
    EXPECT_FALSE(core::plugin_list_write_within(10)) << "never while held for reading";
    {
        core::WriterPause waiting;  // the last of the order: let go with the others held
    }
    EXPECT_TRUE(core::writer_held());
    core::unlock(CoreLock::plugin_list);
    core::writer_unlock();
    core::unlock(CoreLock::plugin_list);
    core::unlock(CoreLock::custom_api);
}

TEST(LockOrderDeathTest, ALockTakenAfterALaterOneAbortsNamingBoth) {
    // The child is forked without a new exec: under qemu the binary cannot be run again.
    GTEST_FLAG_SET(death_test_style, "fast");
    using core::CoreLock;
    struct Case {
        CoreLock held, taken;
        const char *message;
    } cases[] = {
        {CoreLock::writer, CoreLock::plugin_list, "plug-in list taken while holding writer lock"},
        {CoreLock::writer, CoreLock::custom_api, "custom API lock taken while holding writer lock"},
        {CoreLock::plugin_list, CoreLock::custom_api,
         "custom API lock taken while holding plug-in list"},
        {CoreLock::custom_api, CoreLock::upload, "upload lock taken while holding custom API lock"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(
            {
                core::lock_within(c.held, 1000);
                core::lock_within(c.taken, 1000);
            },
            c.message);
    EXPECT_DEATH(
        {
            core::writer_lock_within(1000);
            core::plugin_list_write_within(1000);
        },
        "plug-in list taken while holding writer lock");
}

TEST(StaleInstances, StatLineParentSurvivesAwkwardCommandNames) {
    EXPECT_EQ(core::parent_of("1234 (api) S 1 1234 1234 0 -1"), 1);
    EXPECT_EQ(core::parent_of("77 (a) b) (c) R 42 77"), 42);
    EXPECT_EQ(core::parent_of("garbage"), -1);
    EXPECT_EQ(core::parent_of("5 (x) S"), -1);
}

TEST(StaleInstances, OnlyOrphansOfExactlyThisProgramOtherThanItselfAreChosen) {
    char pattern[] = "/tmp/core-proc-XXXXXX";
    fs::path proc = mkdtemp(pattern);
    auto add = [&](const char *pid, const char *comm, int ppid) {
        fs::create_directories(proc / pid);
        std::ofstream(proc / pid / "comm") << comm << "\n";
        std::ofstream(proc / pid / "stat") << pid << " (" << comm << ") S " << ppid << " 0 0\n";
    };
    add("100", "api", 1);          // orphan: chosen
    add("101", "api", 555);        // has its web server: kept
    add("102", "process_api", 1);  // name only contains the letters
    add("103", "apid", 1);
    add("104", "api", 1);  // this process
    add("1", "api", 0);
    fs::create_directories(proc / "self");
    fs::create_directories(proc / "net");
    auto pids = core::stale_instances(proc.string(), "api", 104);
    EXPECT_EQ(pids, std::vector<pid_t>{100});
    EXPECT_TRUE(core::stale_instances(proc.string(), "", 104).empty());
    fs::remove_all(proc);
}

}  // namespace

namespace {

class RouterState : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "etc" / "config");
        fs::create_directories(root_ / "tmp");
    }
    void tqconfig(const std::string &text) {
        std::ofstream(root_ / "etc" / "config" / "tqconfig") << text;
    }
    TestRoot sysroot_;
    const fs::path &root_ = sysroot_.dir();
};

TEST_F(RouterState, BridgeMeansAModeWordOtherThanRouter) {
    struct Case {
        const char *config;
        int bridge;
    } cases[] = {
        {"config bridge 'bridge'\n", 0},
        {"config bridge 'bridge'\n\toption mode 'router'\n", 0},
        {"config bridge 'bridge'\n\toption mode ''\n", 0},
        {"config bridge 'bridge'\n\toption mode 'ap'\n", 1},
        {"config bridge 'bridge'\n\toption mode 'relay'\n", 1},
        {"config bridge 'bridge'\n\toption mode 'wds'\n", 1},
    };
    for (const Case &c : cases) {
        tqconfig(c.config);
        EXPECT_EQ(check_router_is_bridge(), c.bridge) << c.config;
    }
    fs::remove(root_ / "etc" / "config" / "tqconfig");
    EXPECT_EQ(check_router_is_bridge(), 0);
}

TEST_F(RouterState, ConfiguredMeansAnAdministratorPasswordIsSet) {
    tqconfig("config general 'general'\n");
    EXPECT_EQ(check_router_is_configured(), 0);
    tqconfig("config general 'general'\n\toption password 'ab12'\n");
    EXPECT_EQ(check_router_is_configured(), 1);
}

// The watchdog's cancel can be pending when a request's owner closes its descriptor:
// it must act at the next cancellation point, not inside the destructor.
void *close_with_cancel_pending(void *fd_out) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_cancel(pthread_self());
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    *static_cast<int *>(fd_out) = fd;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    { tq::UniqueFd owner(fd); }
    pthread_testcancel();
    return nullptr;
}

TEST(Cancellation, APendingCancelActsAfterAnOwnerClosedItsDescriptorNotInside) {
    int fd = -1;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, close_with_cancel_pending, &fd), 0);
    void *result = nullptr;
    pthread_join(t, &result);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was closed";
}

}  // namespace

namespace {

// Which requests are followed by a flush of the file systems.
TEST(Dispatch, OnlyHandlersThatMayWriteAreFollowedByAFlush) {
    TestRoot root;
    fs::create_directories(root.at("/usr/lib/tq"));
    fs::copy_file(fs::path(TQ_TEST_PLUGIN_DIR) / "tqtest_a.so", root.at("/usr/lib/tq/tqtest_a.so"));
    api_dispatcher_init();
    struct Case {
        const char *path;
        bool flush;
    } cases[] = {
        {"/router/checkloggedin", false},  // read-only built-ins
        {"/router/model", false},
        {"/router/getapplist", false},
        {"/no/such/path", false},  // -3: neither built in nor a plug-in's
        {"/test/a", true},         // every plug-in handler
        {"/router/logout", true},  // writing built-ins, whatever they answer
        {"/router/changeadminpwd", true},
    };
    for (const Case &c : cases) {
        tq::JsonPtr in(json_object_new_object()), out(json_object_new_object());
        EXPECT_EQ(core::dispatch(c.path, in.get(), out.get()), c.flush) << c.path;
    }
    api_custom_lib_deinit();
}

}  // namespace
