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

    // The next failure after the wait doubles it; a success forgets the address.
    t.failed("192.168.8.10", 2000);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 2000), 2000);
    t.succeeded("192.168.8.10");
    EXPECT_EQ(t.wait_ms("192.168.8.10", 2000), 0);
    for (int i = 0; i < 4; ++i) t.failed("192.168.8.10", 3000);
    EXPECT_EQ(t.wait_ms("192.168.8.10", 3000), 0) << "counting starts afresh after a success";
}

TEST(LoginThrottle, FullTableForgetsTheAddressThatFailedLeastRecently) {
    LoginThrottle t(3);
    for (int i = 0; i < 5; ++i) t.failed("a", 0);
    for (int i = 0; i < 5; ++i) t.failed("b", 0);
    t.failed("c", 0);
    t.failed("a", 0);  // "a" is now the most recent, "b" the oldest
    t.failed("d", 0);
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.wait_ms("b", 0), 0);
    EXPECT_GT(t.wait_ms("a", 0), 0);

    LoginThrottle flood;
    for (int i = 0; i < 1000; ++i) flood.failed("10.0." + std::to_string(i), 0);
    EXPECT_EQ(flood.size(), LoginThrottle::kDefaultCapacity);
}

}  // namespace
