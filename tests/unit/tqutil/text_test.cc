// The text checks and conversions of libtqutil.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tqtext.hpp"
#include "tqutil.h"

TEST(Text, IpFormatAcceptsOnlyAStrictDottedQuad) {
    const char *accepted[] = {"0.0.0.0", "1.2.3.4", "192.168.8.1", "255.255.255.255", "10.0.0.254"};
    for (const char *text : accepted) EXPECT_NE(str_check_ip_format(text), 0) << text;

    const char *refused[] = {
        "", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "256.1.1.1", "1.2.3.1000",
        "1.2.3.256", "01.2.3.4", "1.2.3.04", "0000.1.1.1", "00.0.0.0", "+1.2.3.4", "-1.2.3.4",
        "1.-2.3.4", " 1.2.3.4", "1.2.3.4 ", "1. 2.3.4", "1.2.3.4\n", "1.2.3.4\t", "0x1.2.3.4",
        "1.2.3.4/24", "1.2.3.4:80", "a.b.c.d", "1,2,3,4", "1.2.3.4\xc2\xa0",
        // Shell syntax riding on an address.
        "1.2.3.4;reboot", "1.2.3.4&&reboot", "1.2.3.4|sh", "1.2.3.4`id`", "$(reboot)",
        "1.2.3.4$(id)", "1.2.3.4'", "1.2.3.4\"", "1.2.3.4>x", "1.2.3.4<x", "1.2.3.4&", "1.2.3.4\\",
        "1.2.3.4*", "1.2.3.4#", "1.2.3.4\nreboot", "${IFS}1.2.3.4"};
    for (const char *text : refused) EXPECT_EQ(str_check_ip_format(text), 0) << text;
    EXPECT_EQ(str_check_ip_format(nullptr), 0);
}

TEST(Text, InterfaceNameFitsACommandLineAndAPath) {
    const char *accepted[] = {"eth0",   "eth0.2",   "br-lan",         "wlan0-1",
                              "apcli0", "wlan_sta", "a23456789012345"};
    for (const char *text : accepted) EXPECT_NE(str_check_ifname_format(text), 0) << text;
    const char *refused[] = {"",       ".",        "..",    "-i",          "a234567890123456",
                             "../x",   "wlan0/..", "eth0 ", "eth0;reboot", "$(id)",
                             "eth0:1", "wlan0\n",  "w\x7f"};
    for (const char *text : refused) EXPECT_EQ(str_check_ifname_format(text), 0) << text;
    EXPECT_EQ(str_check_ifname_format(nullptr), 0);
}

TEST(Text, NumberIsAnOptionalMinusAndDigitsOnly) {
    for (const char *text : {"0", "7", "-1", "123", "007", "-0", "99999999999999999999"})
        EXPECT_NE(check_str_is_number(text), 0) << text;
    for (const char *text : {"", "-", "+1", "1a", "a1", " 1", "1 ", "--1", "1-", "1.5", "1;id"})
        EXPECT_EQ(check_str_is_number(text), 0) << text;
    EXPECT_EQ(check_str_is_number(nullptr), 0);
}

TEST(Text, StartAndEndChecksCompareWholeParts) {
    struct Case {
        const char *text, *part;
        int starts, ends;
    } cases[] = {
        {"libwgapi.so", "lib", 1, 0},
        {"libwgapi.so", ".so", 0, 1},
        {"x.so", "x.so", 1, 1},
        {"so", ".so", 0, 0},
        {"abc", "", 1, 1},
        {"", "", 1, 1},
        {"", "a", 0, 0},
        {"a.SO", ".so", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(check_str_start_with(c.text, c.part) != 0, c.starts != 0)
            << c.text << "/" << c.part;
        EXPECT_EQ(check_str_end_with(c.text, c.part) != 0, c.ends != 0) << c.text << "/" << c.part;
    }
    EXPECT_EQ(check_str_start_with(nullptr, "a"), 0);
    EXPECT_EQ(check_str_end_with("a", nullptr), 0);
}

TEST(Text, HexOctetIsOneOrTwoHexDigits) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"0a", 10},  {"0A", 10}, {"ff", 255}, {"FF", 255}, {"00", 0},
                 {"f", 15},   {"20", 32}, {"", -1},    {"g0", -1},  {"0g", -1},
                 {"100", -1}, {"-1", -1}, {" a", -1},  {"a ", -1}};
    for (const Case &c : cases) EXPECT_EQ(str_to_int(c.text), c.value) << c.text;
    EXPECT_EQ(str_to_int(nullptr), -1);
}

TEST(Text, CaseConversionIsInPlaceAndReturnsTheText) {
    char mac[] = "20:76:93:3a:bc:0f";
    EXPECT_EQ(str_to_upper(mac), mac);
    EXPECT_STREQ(mac, "20:76:93:3A:BC:0F");
    EXPECT_EQ(str_to_lower(mac), mac);
    EXPECT_STREQ(mac, "20:76:93:3a:bc:0f");
    EXPECT_EQ(str_to_upper(nullptr), nullptr);
}

TEST(Text, TrimKeepsTheTextAtItsOwnAddress) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"  8.8.8.8 \t\n", "8.8.8.8"},
                 {"8.8.8.8 ", "8.8.8.8"},
                 {"a b", "a b"},
                 {"   ", ""},
                 {"", ""},
                 {"\r\nx\r\n", "x"}};
    for (const Case &c : cases) {
        std::string buf = c.in;
        EXPECT_EQ(str_trim_white_space(buf.data()), buf.data());
        EXPECT_STREQ(buf.c_str(), c.out) << '"' << c.in << '"';
    }
}

TEST(Text, SplitCutsInPlaceSkipsEmptyPiecesAndStopsAtTheLimit) {
    struct Case {
        const char *text, *delimiters;
        int max;
        std::vector<std::string> pieces;
    } cases[] = {
        {"20:76:93:3A:BC:01", ":", 10, {"20", "76", "93", "3A", "BC", "01"}},
        {"::a::b:", ":", 10, {"a", "b"}},
        {"wlan0\r\nwlan1\n\nwlan2", "\r\n", 10, {"wlan0", "wlan1", "wlan2"}},
        {"a b c d", " ", 2, {"a", "b"}},
        {"", ":", 10, {}},
        {":::", ":", 10, {}},
        {"one", ":", 10, {"one"}},
    };
    for (const Case &c : cases) {
        std::string buf = c.text;
        char *pieces[10] = {};
        int n = split_string(buf.data(), c.delimiters, pieces, c.max);
        ASSERT_EQ(n, static_cast<int>(c.pieces.size())) << c.text;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(pieces[i], c.pieces[i]) << c.text;
            EXPECT_GE(pieces[i], buf.data());
            EXPECT_LT(pieces[i], buf.data() + buf.size());
        }
    }
    char *pieces[2];
    EXPECT_EQ(split_string(nullptr, ":", pieces, 2), 0);
}

TEST(TextViews, FieldsSplitOnRunsOfSeparatorsAsAwkDoes) {
    struct Case {
        const char *text, *separators;
        std::vector<std::string_view> fields;
    } cases[] = {
        {"  br-lan\t8000.1 \r\n", tq::kBlanks.data(), {"br-lan", "8000.1"}},
        {"", tq::kBlanks.data(), {}},
        {" \t\r\n", tq::kBlanks.data(), {}},
        {"a::b:", ":", {"a", "b"}},
        {"lan 'wan'  wan6", " ", {"lan", "'wan'", "wan6"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tq::fields(c.text, c.separators), c.fields) << c.text;
        for (size_t n = 1; n <= c.fields.size(); ++n)
            EXPECT_EQ(tq::field(c.text, n, c.separators), c.fields[n - 1]) << c.text << n;
        EXPECT_EQ(tq::field(c.text, c.fields.size() + 1, c.separators), "") << c.text;
    }
    EXPECT_EQ(tq::field("a b", 0), "");
}

TEST(TextViews, FirstLineDropsItsLineEndAndIsCutAfterwards) {
    EXPECT_EQ(tq::first_line("4.3.1\r\nsecond"), "4.3.1");
    EXPECT_EQ(tq::first_line("no end"), "no end");
    EXPECT_EQ(tq::first_line("\nsecond"), "");
    EXPECT_EQ(tq::first_line("abcdef\r\n", 3), "abc");
    EXPECT_EQ(tq::first_line("ab\r\n", 3), "ab");
}

TEST(TextViews, TrimRemovesEveryKindOfWhiteSpaceAtBothEnds) {
    EXPECT_EQ(tq::trim(" \t\v\f model = alder \r\n"), "model = alder");
    EXPECT_EQ(tq::trim(" \r\n"), "");
    EXPECT_EQ(tq::trim("a b"), "a b");
}

TEST(TextViews, SectionNamesAreAsciiLettersDigitsAndUnderscore) {
    for (const char *name : {"radio0", "wifi_iface", "cfg033579", "A", "_"})
        EXPECT_TRUE(tq::is_section_name(name)) << name;
    for (const char *name : {"", "radio0.x", "a-b", "radio0]", "ra dio", "radio0\n", "r\xc3\xa4"})
        EXPECT_FALSE(tq::is_section_name(name)) << name;
}
