// The root password reaches the system's passwd only through its standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json-c/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_root.hpp"

#include "api/endpoints/router/admin.h"

namespace fs = std::filesystem;

namespace {

class RootPassword : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "etc/config");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "bin");
        std::ofstream(root_ / "etc/config/tqconfig") << "config general 'general'\n";
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
    void fake_passwd(const std::string &body) {
        auto p = root_ / "bin/passwd";
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
    }
    int set(const char *pwd, json_object **out) {
        json_object *in = json_object_new_object();
        json_object_object_add(in, "newpwd", json_object_new_string(pwd));
        *out = json_object_new_object();
        int rc = router_set_root_pwd(in, *out);
        json_object_put(in);
        return rc;
    }

    TestRoot sysroot_;
    const fs::path &root_ = sysroot_.dir();
    std::string old_path_;
};

TEST_F(RootPassword, PasswdReadsThePasswordTwiceOnStdinAndInheritsNothingElse) {
    int leak = open("/dev/null", O_RDONLY);  // not close-on-exec: must still not reach passwd
    ASSERT_GE(leak, 3);
    fake_passwd(
        "out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
        "if [ -e /proc/$$/fd/" +
        std::to_string(leak) +
        " ]; then l=leaked; else l=closed; fi\n"
        "printf '%s %s %s %s\\n' \"$*\" \"$out\" \"$err\" \"$l\" > \"$TQ_SYSROOT/child\"\n"
        "cat > \"$TQ_SYSROOT/stdin\"\n");
    const std::string pwd = "a'b\"c; $(touch x) `y` \\ *";
    json_object *out = nullptr;
    EXPECT_EQ(set(pwd.c_str(), &out), 0) << json_object_to_json_string(out);
    json_object_put(out);
    close(leak);

    EXPECT_EQ(slurp(root_ / "child"), "root /dev/null /dev/null closed\n");
    EXPECT_EQ(slurp(root_ / "stdin"), pwd + "\n" + pwd + "\n");
}

TEST_F(RootPassword, APasswdThatEndsWithoutReadingDoesNotEndTheCaller) {
    fake_passwd("exit 1\n");
    json_object *out = nullptr;
    EXPECT_EQ(set("abcdef", &out), 0);  // passwd's outcome is not reported
    json_object_put(out);
}

}  // namespace
