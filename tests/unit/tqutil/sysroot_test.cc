// Device paths under the simulated root: ".." never climbs out of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tqpath.hpp"
#include "tqutil.h"

namespace {

struct RootEnv {
    explicit RootEnv(const char *root) { setenv("TQ_SYSROOT", root, 1); }
    ~RootEnv() { unsetenv("TQ_SYSROOT"); }
};

TEST(SysrootTest, DotStepsAreResolvedBeforeTheRootIsPutInFront) {
    RootEnv env("/srv/root");
    struct Case {
        const char *device, *host;
    } cases[] = {
        {"/../../../../etc/hostname", "/srv/root/etc/hostname"},
        {"/tmp/../etc/./config/network", "/srv/root/etc/config/network"},
        {"/..", "/srv/root/"},
        {"/tmp/a/..", "/srv/root/tmp"},
        {"/tmp/a/../", "/srv/root/tmp/"},
        {"/tmp/", "/srv/root/tmp/"},
        {"/tmp/..hidden/x..y", "/srv/root/tmp/..hidden/x..y"},
        {"/tmp/.tq_session_x", "/srv/root/tmp/.tq_session_x"},
        {"../../../../etc/passwd", "/srv/root/etc/passwd"},
        {"tmp/x", "/srv/root/tmp/x"},
        {"./..", "/srv/root/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tq_root_path(c.device), c.host) << c.device;
        char buf[256];
        EXPECT_STREQ(tq_path(c.device, buf, sizeof buf), c.host) << c.device;
    }
}

TEST(SysrootTest, OnTheDeviceThePathIsUsedAsGiven) {
    unsetenv("TQ_SYSROOT");
    EXPECT_EQ(tq_root_path("/tmp/../etc/hostname"), "/tmp/../etc/hostname");
    EXPECT_EQ(tq_root_path("../etc/hostname"), "../etc/hostname");
}

}  // namespace
