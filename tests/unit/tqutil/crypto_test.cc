// Digests and session tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tqutil.h"

TEST(Digest, Sha256GivesSixtyFourLowercaseHexCharacters) {
    struct Case {
        const char *text, *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"goodpassword", "6702882accdf7b55591d5e4ef6a012ae4cd7264a1ff4e3a07ac471a190e62c8e"},
    };
    for (const Case &c : cases) {
        char out[80];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(sha256(c.text, out), 0);
        EXPECT_STREQ(out, c.digest) << c.text;
        EXPECT_EQ(out[65], 'X');
    }
    char out[65];
    EXPECT_NE(sha256(nullptr, out), 0);
}

TEST(Token, TokensAreLongLowercaseHexAndDifferEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        char *token = generate_token();
        ASSERT_NE(token, nullptr);
        std::string t(token);
        std::free(token);
        EXPECT_GE(t.size(), 32u) << "at least 128 bits";
        EXPECT_LT(t.size(), 256u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 100u);
}
