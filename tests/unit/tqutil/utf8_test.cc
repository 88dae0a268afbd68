// Answers in UTF-8: which bytes are well-formed, and iw's escaped form for the rest.
#include <gtest/gtest.h>

#include <string>

#include "tqutf8.hpp"

namespace {

TEST(Utf8, OnlyWellFormedSequencesPass) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"Caf\xc3\xa9", true},
        {"\xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xed\x9f\xbf", true},       // U+D7FF
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"Caf\xe9", false},           // Latin-1
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc3", false},              // cut short
        {"\xe2\x82", false},
        {"\x80", false},  // lone continuation byte
        {"\xff", false},
    };
    for (const auto &c : cases) EXPECT_EQ(tq::is_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, BytesOutsideUtf8AreEscapedAndComeBack) {
    EXPECT_EQ(tq::escape_non_utf8("Caf\xc3\xa9"), "Caf\xc3\xa9");
    EXPECT_EQ(tq::escape_non_utf8("Caf\xe9"), "Caf\\xe9");
    EXPECT_EQ(tq::escape_non_utf8("\xc3\xa9\xc3"), "\xc3\xa9\\xc3");
    EXPECT_EQ(tq::escape_non_utf8("\xed\xa0\x80"), "\\xed\\xa0\\x80");
    EXPECT_EQ(tq::escape_non_utf8("a\xff", "\\\\x"), "a\\\\xff") << "inside JSON text";
    EXPECT_EQ(tq::unescape_hex("Caf\\xe9\\xC3\\xA9"), "Caf\xe9\xc3\xa9");
    EXPECT_EQ(tq::unescape_hex("\\x4"), "\\x4");
    EXPECT_EQ(tq::unescape_hex("\\xzz\\"), "\\xzz\\");
    const std::string raw = "Bad\xe9\xff";
    EXPECT_EQ(tq::unescape_hex(tq::escape_non_utf8(raw)), raw);
}

}  // namespace
