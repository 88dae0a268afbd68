#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "api/endpoints/firmware/firmware_rules.hpp"
#include "tool_output.hpp"

using namespace firmware;

TEST(FirmwareVersion, InstalledVersionSplitsAtTheFirstAndLastDash) {
    struct Case {
        const char *text;
        double first, second;
    } cases[] = {
        {"3.1-20", 3.1, 20},
        {"3.1", 3.1, 0},
        {"3.1-20-rc1", 3.1, 20},
        {"3.1-20-5-x", 3.1, 20},
        {"-3.1-20", -3.1, 20},
        {"3.1-", 3.1, 0},
        {"", 0, 0},
        {"1234567890123-1", 123456789, 1},  // a part holds 9 characters
    };
    for (const auto &c : cases) {
        VersionParts v = installed_version_parts(c.text);
        EXPECT_DOUBLE_EQ(v.first, c.first) << c.text;
        EXPECT_DOUBLE_EQ(v.second, c.second) << c.text;
    }
}

TEST(FirmwareVersion, ListedVersionStopsAtASecondDashOrATab) {
    struct Case {
        const char *line;
        double first, second;
    } cases[] = {
        {"3.1-21\tfw-1.bin\tabc\t100\n", 3.1, 21},
        {"3.1\tfw-1.bin\tabc\t100\n", 3.1, 0},  // no "-" before the tab: empty second part
        {"3.1-21-rc\tfw.bin\n", 3.1, 21},
        {"3.2\n", 3.2, 0},
        {"3.1-5", 3.1, 5},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        VersionParts v = listed_version_parts(c.line);
        EXPECT_DOUBLE_EQ(v.first, c.first) << c.line;
        EXPECT_DOUBLE_EQ(v.second, c.second) << c.line;
    }
}

TEST(FirmwareVersion, OnlineCheckAndInfoUseTheirOwnRules) {
    struct Case {
        const char *installed, *listed_line;
        bool online;
    } online[] = {
        {"3.1-20", "3.1-21\tfw.bin\n", true},  {"3.1-20", "3.2\tfw.bin\n", true},
        {"3.1-20", "3.0-99\tfw.bin\n", false}, {"3.1-20", "3.1-20\tfw.bin\n", false},
        {"3.1", "3.1-5\tfw.bin\n", true},      {"3.1-20", "3.1-9\tfw.bin\n", false},
    };
    for (const auto &c : online)
        EXPECT_EQ(online_has_new(installed_version_parts(c.installed),
                                 listed_version_parts(c.listed_line)),
                  c.online)
            << c.installed << " / " << c.listed_line;

    struct InfoCase {
        const char *current, *latest;
        bool has_new;
    } info[] = {
        {"3.1", "3.1", false},     {"3.1a", "3.1b", true}, {"3.1-20", "3.1-21", true},
        {"3.1-20", "3.1-9", true},  // the rests compare as text
        {"3.1", "", false},        {"", "3.1", true},      {"3.2", "3.10", false},
    };
    for (const auto &c : info)
        EXPECT_EQ(info_has_new(c.current, c.latest), c.has_new) << c.current << " / " << c.latest;
}

TEST(FirmwareList, ColumnsDigestsAndSizes) {
    const std::string list =
        "4.3-2000\tfw-4.3.bin\t0123456789abcdef0123456789abcdef\t1000000\n"
        "4.2-1024  old.bin \t fedcba9876543210fedcba9876543210 \t 900000\n";
    EXPECT_EQ(field(first_line(list), 2), "fw-4.3.bin");
    EXPECT_EQ(field("  a \t b", 2), "b");
    EXPECT_EQ(field("a", 2), "");
    EXPECT_EQ(version_of_digest(list, "fedcba9876543210fedcba9876543210"), "4.2-1024");
    EXPECT_EQ(version_of_digest(list, "0123456789abcdef0123456789abcdef"), "4.3-2000");
    EXPECT_EQ(version_of_digest(list, "00000000000000000000000000000000"), "");
    EXPECT_EQ(version_of_digest(list, ""), "");
    EXPECT_EQ(listed_size(list), 1000000);
    EXPECT_EQ(listed_size("4.3\tfw.bin\tx\t4294967295\n"), -1);  // read back as unsigned
    EXPECT_EQ(listed_size("4.3\tfw.bin\n"), 0);
    EXPECT_EQ(first_line("a\r\nb"), "a");
}

TEST(FirmwareFlash, PartitionSizeFromFirmwareElseUbi) {
    EXPECT_EQ(mtd_partition_size(tool_output("proc-mtd.txt")), 0xfb0000);
    EXPECT_EQ(mtd_partition_size(tool_output("proc-mtd-ubi.txt")), 0x7b00000);
    EXPECT_EQ(
        mtd_partition_size("dev:    size   erasesize  name\nmtd0: 00030000 00010000 \"u-boot\"\n"),
        0);
    EXPECT_EQ(
        mtd_partition_size("mtd3: 00fb0000 00010000 \"firmware\"\nmtd4: 00001000 0 \"ubi\"\n"),
        0xfb0000);
}

TEST(FirmwareProgress, FractionNeverInfiniteOrNan) {
    EXPECT_EQ(progress_text(500000, 1000000), "0.500000");
    EXPECT_EQ(progress_text(1000000, 1000000), "1.000000");
    EXPECT_EQ(progress_text(1000, 0), "0.000000");
    EXPECT_EQ(progress_text(0, 0), "0.000000");
    EXPECT_EQ(progress_text(2147483648LL, -1), "-0.500000");  // low 32 bits, signed / unsigned
}

TEST(FirmwareUrl, OnlyPlainHttpUrlsAndQuotedShellWords) {
    for (const char *ok :
         {"http://127.0.0.1:8000/firmware/alder/testing", "https://fw.example.com/a_b/c-d/~e%20"})
        EXPECT_TRUE(plain_url(ok)) << ok;
    for (const char *bad :
         {"", "ftp://h/x", "http://", "http:///x", "http://h/a b", "http://h/$(id)", "http://h/a;b",
          "http://h/'x'", "http://h/a\\b", "http://h/a\nb", "http://h/`id`", "http://h/a|b",
          "http://h/a&b", "http://h/\"x\"", "file:///etc/passwd"})
        EXPECT_FALSE(plain_url(bad)) << bad;
    EXPECT_EQ(shell_word("/tmp/firmware.img"), "/tmp/firmware.img");
    EXPECT_EQ(shell_word("http://h/fw$(id);'x'.bin"), "'http://h/fw$(id);'\\''x'\\''.bin'");
    EXPECT_EQ(shell_word(""), "''");
}
