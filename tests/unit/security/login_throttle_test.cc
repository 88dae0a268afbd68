// Wrong passwords per client address: when attempts are refused, for how long, for whom.
#include <gtest/gtest.h>

#include <string>

#include "api/endpoints/router/login_throttle.hpp"

namespace {

using admin::LoginThrottle;

TEST(LoginThrottle, WaitDoublesFromTheFifthFailureUpToFiveMinutes) {
    const struct {
        int failures;
        int64_t wait_ms;
    } cases[] = {{1, 0},    {4, 0},       {5, 1000},    {6, 2000},
                 {7, 4000}, {13, 256000}, {14, 300000}, {40, 300000}};
    for (const auto &c : cases)
        EXPECT_EQ(LoginThrottle::wait_after(c.failures), c.wait_ms) << c.failures << " failures";
}

TEST(LoginThrottle, FifthWrongPasswordBlocksThatAddressOnly) {
    LoginThrottle t;
    for (int i = 0; i < 4; ++i) {
        t.failed("192.168.8.10", 1000);
        EXPECT_EQ(t.wait_ms("192.168.8.10", 1000), 0) << "after failure " << i + 1;
    }
    t.failed("192.168.8.10", 1000);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 1000), 1000);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 1999), 1);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 2000), 0);
    EXPECT_EQ(t.wait_ms("192.168.8.11", 1000), 0);

    // The next failure after the wait doubles it; a success clears the address's count.
    t.failed("192.168.8.10", 2000);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 2000), 2000);
    t.succeeded("192.168.8.10");
    EXPECT_EQ(t.wait_ms("192.168.8.10", 2000), 0);
    for (int i = 0; i < 4; ++i) t.failed("192.168.8.10", 3000);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 3000), 0) << "counting starts afresh after a success";
}

TEST(LoginThrottle, FullTableForgetsTheAddressThatFailedLeastRecently) {
    // Seven seconds apart: the budget over all addresses is never spent here.
    LoginThrottle t(3);
    int64_t now = 0;
    const auto fail = [&](const char *addr) { t.failed(addr, now += 7000); };
    for (int i = 0; i < 5; ++i) fail("a");
    for (int i = 0; i < 5; ++i) fail("b");
    fail("c");
    fail("a");  // "a" is now the most recent, "b" the oldest
    const int64_t a_failed = now;
    fail("d");
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.wait_ms("b", a_failed), 0);
    EXPECT_GT(t.wait_ms("a", a_failed), 0);

    LoginThrottle flood;
    for (int i = 0; i < 1000; ++i) flood.failed("10.0." + std::to_string(i), 0);
    EXPECT_EQ(flood.size(), LoginThrottle::kDefaultCapacity);
}

// An attacker with 300 addresses guesses as fast as the throttle lets it, for an hour,
// while the administrator, who logged in before, logs in every minute.
TEST(LoginThrottle, ManyAddressesTogetherGetTenCheckedGuessesAMinute) {
    LoginThrottle t;
    t.succeeded("192.168.8.2");
    int checked = 0, admin_refused = 0, fresh_refused = 0;
    for (int64_t now = 0; now < 3600 * 1000; now += 10) {
        const std::string addr = "2001:db8::" + std::to_string(now / 10 % 300);
        if (t.wait_ms(addr, now) == 0) {
            ++checked;
            t.failed(addr, now);
        }
        if (now % 60000 == 30000) {
            admin_refused += t.wait_ms("192.168.8.2", now) > 0;
            t.succeeded("192.168.8.2");
            fresh_refused += t.wait_ms("192.168.9.1", now) > 0;
        }
    }
    EXPECT_LE(checked, 610) << "wrong passwords checked in an hour";
    EXPECT_GE(checked, 10);
    EXPECT_EQ(admin_refused, 0) << "the remembered address is checked throughout";
    EXPECT_GT(fresh_refused, 0) << "an address never seen waits while the budget is spent";
}

TEST(LoginThrottle, ASpentBudgetHoldsUntilTheMinuteIsOverAndThenDoubles) {
    LoginThrottle t;
    for (int i = 0; i < 9; ++i) t.failed("10.0.0." + std::to_string(i), i * 1000);
    EXPECT_EQ(t.wait_ms("10.0.1.1", 9000), 0) << "nine in a minute leave the budget open";
    t.failed("10.0.0.9", 9000);
    EXPECT_EQ(t.wait_ms("10.0.1.1", 9000), 51000) << "until the first of the ten is a minute old";
    t.failed("10.0.0.10", 60000);
    EXPECT_EQ(t.wait_ms("10.0.1.1", 60000), 2000) << "the second in a row over the budget";
    // The last ten wrong passwords span a minute: the next one is checked at once.
    t.failed("10.0.0.11", 62000);
    EXPECT_EQ(t.wait_ms("10.0.1.1", 62000), 0);
}

TEST(LoginThrottle, AFloodOfNewAddressesKeepsTheOnesThatLoggedIn) {
    LoginThrottle t(2);
    t.succeeded("admin");
    for (int i = 0; i < 4; ++i) t.failed("admin", 0);
    for (int i = 0; i < 50; ++i) t.failed("10.2." + std::to_string(i), 100000 * (i + 1));
    EXPECT_EQ(t.size(), 2u);
    // Still in the table with its count: the fifth failure starts its own wait.
    t.failed("admin", 100000 * 51);
    EXPECT_EQ(t.wait_ms("admin", 100000 * 51), 1000);
}

}  // namespace
