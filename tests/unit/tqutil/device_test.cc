// The factory information: texts as written, the model table, failed checks, concurrent reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_root.hpp"
#include "tqutil.h"

// Each test has a root of its own: the library reads the factory information once per root.

TEST(Factory, TextsComeFromTheFileAsWritten) {
    TestRoot root;
    root.write("/etc/tq/factory",
               "# written at the factory\n"
               "\n"
               "model=alder\n"
               "mac=20:76:93:3A:BC:01\r\n"
               "wan = eth9\n"
               "lan=br0\n"
               "ddns=d3abc01.example-ddns.net\n"
               "service_code=SC3ABC01\n"
               "colour=blue\n"
               "no separator here\n");
    EXPECT_EQ(cmm_check_factory(), 0);
    EXPECT_STREQ(get_model_name(), "alder");
    EXPECT_STREQ(get_default_mac(), "20:76:93:3A:BC:01");
    EXPECT_STREQ(get_wan_name(), "eth9");
    EXPECT_STREQ(get_lan_name(), "br0");
    EXPECT_STREQ(get_ddns_name(), "d3abc01.example-ddns.net");
    EXPECT_STREQ(get_service_code(), "SC3ABC01");
}

TEST(Factory, AFileWithoutDevicesTakesThemFromTheModelTable) {
    struct Case {
        const char *model, *wan, *lan;
    } cases[] = {
        {"alder", "eth0", "eth1"},     {"hazel", "eth0", "eth1"},
        {"rowan", "eth0", "eth1"},     {"acacia", "eth0.2", "eth0.1"},
        {"Maple", "eth0.2", "eth0.1"}, {"linden", "eth1.2", "eth0.1"},
        {"LARCH", "eth0", "ra0"},      {"unknown-model", "", ""},
    };
    for (const Case &c : cases) {
        TestRoot root;
        root.write("/etc/tq/factory", std::string("model=") + c.model + "\nwan=\n");
        EXPECT_EQ(cmm_check_factory(), 0) << c.model;
        EXPECT_STREQ(get_model_name(), c.model);
        EXPECT_STREQ(get_wan_name(), c.wan) << c.model;
        EXPECT_STREQ(get_lan_name(), c.lan) << c.model;
        EXPECT_STREQ(get_default_mac(), "") << c.model;
    }
}

TEST(Factory, MissingUnreadableOrModelLessInformationFailsTheCheck) {
    {
        TestRoot root;  // no file at all
        EXPECT_NE(cmm_check_factory(), 0);
        EXPECT_STREQ(get_model_name(), "");
        EXPECT_STREQ(get_wan_name(), "");
    }
    {
        TestRoot root;  // a directory where the file should be cannot be read as one
        std::filesystem::create_directories(root.at("/etc/tq/factory"));
        EXPECT_NE(cmm_check_factory(), 0);
    }
    {
        TestRoot root;
        root.write("/etc/tq/factory", "mac=20:76:93:3A:BC:01\nwan=eth0\n");
        EXPECT_NE(cmm_check_factory(), 0);
        EXPECT_STREQ(get_default_mac(), "20:76:93:3A:BC:01");
    }
}

TEST(Factory, ConcurrentFirstReadsAgreeOnOneText) {
    TestRoot root;
    root.write("/etc/tq/factory", "model=poplar\n");
    std::vector<const char *> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([i, &seen] { seen[i] = get_model_name(); });
    for (auto &t : threads) t.join();
    for (const char *p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_STREQ(seen[0], "poplar");
}

TEST(Factory, FileExistenceIsCheckedUnderTheRoot) {
    TestRoot root;
    root.write("/tmp/tq_session_abc", "x");
    EXPECT_NE(cmm_check_file_is_exist("/tmp/tq_session_abc"), 0);
    EXPECT_EQ(cmm_check_file_is_exist("/tmp/tq_session_none"), 0);
    EXPECT_EQ(cmm_check_file_is_exist("/bin/sh"), 0) << "the host's file is not the router's";
    EXPECT_EQ(cmm_check_file_is_exist(""), 0);
    EXPECT_EQ(cmm_check_file_is_exist(nullptr), 0);
}
