// Request decoding: URL escapes, query strings, cookies and the request sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/request/request.h"
#include "tests/unit/request/fake_request.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Env = std::vector<std::pair<std::string, std::string>>;

Pairs entries(const param_list *list) {
    Pairs out;
    for (const param_entry *e = list->first; e; e = e->next) out.emplace_back(e->name, e->value);
    return out;
}

Pairs decode(const Env &env, const std::string &body = {}) {
    FakeRequest req(env, body);
    ParamListPtr list{parse_request(nullptr, req.get())};
    return entries(list.get());
}

TEST(UrlDecode, DecodesPlusAndEscapesAndKeepsACutEscape) {
    struct Case {
        const char *in;
        std::string out;
        int length;
    };
    for (const Case &c : {
             Case{"a+b", "a b", 3},
             Case{"%41%6a%6A", "Ajj", 3},
             Case{"%", "%", 1},
             Case{"ab%4", "ab%4", 4},
             Case{"%4%41", "541", 3},       // the next two characters, whatever they are
             Case{"%zz", "S", 1},           // no check for hexadecimal digits
             Case{"%\xff\xff", "\xbf", 1},  // bytes above 127 count as below "A"
             Case{"x%00y", std::string("x\0y", 3), 3},
             Case{"", "", 0},
         }) {
        std::string buf(c.in);
        int n = url_decode(buf.data());
        EXPECT_EQ(n, c.length) << c.in;
        EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), c.out) << c.in;
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\0') << c.in;
    }
}

TEST(TextHelpers, CutTrimUnquoteAndCopyKeepToTheirBounds) {
    char text[] = "a=b=c";
    char *word = cut_word(text, '=');
    EXPECT_STREQ(word, "a");
    EXPECT_STREQ(text, "b=c");
    std::free(word);
    char whole[] = "abc";
    word = cut_word(whole, '&');
    EXPECT_STREQ(word, "abc");
    EXPECT_STREQ(whole, "");
    std::free(word);

    struct Case {
        const char *in, *trimmed, *unquoted;
    };
    for (const Case &c : {Case{" \t\r\nx y\n ", "x y", " \t\r\nx y\n "}, Case{"   ", "", "   "},
                          Case{"\"xyz\"", "\"xyz\"", "xyz"}, Case{"\"\"", "\"\"", ""},
                          Case{"\"", "\"", "\""}, Case{"\"ab", "\"ab", "\"ab"}}) {
        std::string t(c.in), u(c.in);
        EXPECT_STREQ(trim_blanks(t.data()), c.trimmed) << c.in;
        EXPECT_STREQ(unquote(u.data(), '"', '"'), c.unquoted) << c.in;
    }

    char small[4] = {'z', 'z', 'z', 'z'};
    EXPECT_STREQ(bounded_copy(small, "abcdef", sizeof small), "abc");
}

TEST(QueryDecoding, PairsSplitTrimAndDecodeAsTheWebInterfaceSendsThem) {
    struct Case {
        const char *query;
        Pairs expected;
    };
    for (const Case &c : {
             Case{"a=1&b=%41+c", {{"a", "1"}, {"b", "A c"}}},
             Case{" a = 1 ", {{"a", " 1 "}}},
             Case{"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
             Case{"a=1&", {{"a", "1"}}},
             Case{"flag&x=", {{"flag", ""}, {"x", ""}}},
             Case{"k=v=w&%20n%41=%3D", {{"k", "v=w"}, {" nA", "="}}},  // trimmed before decoding
             Case{"&", {{"", ""}}},
             Case{"", {}},
         }) {
        EXPECT_EQ(decode({{"QUERY_STRING", c.query}}), c.expected) << c.query;
    }
}

TEST(QueryDecoding, AnEmptyQueryStringFallsBackToTheRequestUri) {
    EXPECT_EQ(decode({{"QUERY_STRING", ""}, {"REQUEST_URI", "/x?y=2"}}), (Pairs{{"y", "2"}}));
    EXPECT_EQ(decode({{"QUERY_STRING", ""}, {"REQUEST_URI", "/x"}}), Pairs{});
    EXPECT_EQ(decode({{"QUERY_STRING", "a=1"}, {"REQUEST_URI", "/x?y=2"}}), (Pairs{{"a", "1"}}));
    EXPECT_EQ(decode({{"REQUEST_URI", "/x?y=2"}}), Pairs{});
}

TEST(CookieDecoding, CookiesSplitAtSemicolonsWithTheirNamesTrimmed) {
    EXPECT_EQ(decode({{"HTTP_COOKIE", "x=1; QSESSIONID=0123456789abcdef01"}}),
              (Pairs{{"x", "1"}, {"QSESSIONID", "0123456789abcdef01"}}));
}

const Env kPost = {{"REQUEST_METHOD", "POST"},
                   {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"}};

Env with(Env env, std::vector<std::pair<std::string, std::string>> more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

TEST(BodyDecoding, SourcesAppendInTheOrderCookiesBodyQueryString) {
    Env env =
        with(kPost,
             {{"CONTENT_LENGTH", "9"}, {"QUERY_STRING", "q=3&pwd=query"}, {"HTTP_COOKIE", "c=1"}});
    EXPECT_EQ(decode(env, "pwd=a%2B"),
              (Pairs{{"c", "1"}, {"pwd", "a+"}, {"q", "3"}, {"pwd", "query"}}));
}

TEST(BodyDecoding, TheBodyIsReadOnlyForAPostWithALengthAndNoFurtherThanIt) {
    struct Case {
        const char *what;
        Env env;
        std::string body;
        Pairs expected;
    };
    for (const Case &c : {
             Case{"length shorter than the body",
                  with(kPost, {{"CONTENT_LENGTH", "5"}}),
                  "a=123&b=2",
                  {{"a", "123"}}},
             Case{"body cut before the length",
                  with(kPost, {{"CONTENT_LENGTH", "100"}}),
                  "a=1&b=2",
                  {{"a", "1"}, {"b", "2"}}},
             Case{"huge length",
                  with(kPost, {{"CONTENT_LENGTH", "99999999999999999999"}}),
                  "a=1",
                  {{"a", "1"}}},
             Case{"negative length", with(kPost, {{"CONTENT_LENGTH", "-1"}}), "a=1", {}},
             Case{"no length", kPost, "a=1", {}},
             Case{"not a POST",
                  {{"REQUEST_METHOD", "GET"},
                   {"CONTENT_LENGTH", "3"},
                   {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
                  "a=1",
                  {}},
             Case{"lower-case method",
                  with(kPost, {{"CONTENT_LENGTH", "3"}, {"REQUEST_METHOD", "post"}}),
                  "a=1",
                  {}},
             Case{"other content type",
                  {{"REQUEST_METHOD", "POST"},
                   {"CONTENT_LENGTH", "3"},
                   {"CONTENT_TYPE", "application/json"}},
                  "a=1",
                  {}},
         }) {
        // FCGX_GetParam returns the first match, so the later REQUEST_METHOD goes first.
        Env env = c.env;
        std::reverse(env.begin(), env.end());
        EXPECT_EQ(decode(env, c.body), c.expected) << c.what;
    }
}

TEST(BodyDecoding, CookiesCanBeDecodedWithoutTouchingTheBody) {
    FakeRequest req(
        with(kPost, {{"CONTENT_LENGTH", "3"}, {"HTTP_COOKIE", "c=1"}, {"QUERY_STRING", "q=2"}}),
        "b=1");
    ParamListPtr list{parse_request_sources(nullptr, req.get(), REQ_COOKIE)};
    EXPECT_EQ(entries(list.get()), (Pairs{{"c", "1"}}));
    EXPECT_EQ(req.unread(), 3u);
    ASSERT_EQ(parse_request_sources(list.get(), req.get(), REQ_BODY | REQ_QUERY_STRING),
              list.get());
    EXPECT_EQ(entries(list.get()), (Pairs{{"c", "1"}, {"b", "1"}, {"q", "2"}}));
}

TEST(BodyDecoding, MembersBeyondTheCapMarkTheListAndEachFieldIsCharged) {
    auto fields = [](int n) {
        std::string body;
        for (int i = 0; i < n; ++i)
            body += (i ? "&" : "") + std::string("x") + std::to_string(i) + "=";
        return body;
    };
    struct Case {
        const char *what;
        std::string cookie, body, query;
        bool too_many;
        int count;
    };
    const std::string cap = fields(REQ_MEMBER_LIMIT);
    for (const Case &c : {
             Case{"exactly the cap", "", cap, "", false, REQ_MEMBER_LIMIT},
             Case{"one more in the body", "", fields(REQ_MEMBER_LIMIT + 1), "", true,
                  REQ_MEMBER_LIMIT},
             Case{"the cookie counts", "c=1", cap, "", true, REQ_MEMBER_LIMIT},
             Case{"so does the query string", "", cap, "q=1", true, REQ_MEMBER_LIMIT},
         }) {
        Env env = with(kPost, {{"CONTENT_LENGTH", std::to_string(c.body.size())}});
        if (!c.cookie.empty()) env.emplace_back("HTTP_COOKIE", c.cookie);
        if (!c.query.empty()) env.emplace_back("QUERY_STRING", c.query);
        FakeRequest req(env, c.body);
        ParamListPtr list{parse_request(nullptr, req.get())};
        EXPECT_EQ(list->too_many, c.too_many) << c.what;
        EXPECT_EQ(list->count, c.count) << c.what;
        EXPECT_LE(list->held, static_cast<size_t>(REQ_MEMORY_LIMIT)) << c.what;
    }
    // Fields whose bytes fit but whose charges do not: decoding stops at the budget.
    std::string body;
    for (int i = 0; i < 250; ++i) body += (i ? "&a=" : "a=") + std::string(4000, 'v');
    Env env = with(kPost, {{"CONTENT_LENGTH", std::to_string(body.size())}});
    FakeRequest req(env, body);
    ParamListPtr list{parse_request(nullptr, req.get())};
    const int fit = REQ_MEMORY_LIMIT / (4001 + REQ_FIELD_CHARGE);
    EXPECT_EQ(list->count, fit);
    EXPECT_FALSE(list->too_many);
}

}  // namespace
