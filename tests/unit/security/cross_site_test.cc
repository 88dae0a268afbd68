// Which requests a browser says another site started, and which Host names the router.
#include <gtest/gtest.h>

#include "api/core/gate.hpp"

namespace {

struct Case {
    const char *what;
    const char *sec_fetch_site;
    const char *origin;
    const char *host;
    bool cross_site;
};

const Case kCases[] = {
    {"no headers at all (curl, scripts, apps)", nullptr, nullptr, nullptr, false},
    {"only a Host", nullptr, nullptr, "192.168.8.1", false},
    {"same-origin fetch with its Origin", "same-origin", "http://127.0.0.1:8080", "127.0.0.1:8080",
     false},
    {"typed into the address bar", "none", nullptr, "192.168.8.1", false},
    {"same-site without an Origin", "same-site", nullptr, "127.0.0.1:8080", false},
    {"Origin of the same host, any case", nullptr, "http://Router.LAN", "router.lan", false},
    {"default port written in the Host", nullptr, "http://192.168.8.1", "192.168.8.1:80", false},
    {"default https port written in the Origin", nullptr, "https://192.168.8.1:443", "192.168.8.1",
     false},
    {"IPv6 literal, same port", nullptr, "http://[fe80::1]:8080", "[fe80::1]:8080", false},
    {"cross-site by Sec-Fetch-Site alone", "cross-site", nullptr, "127.0.0.1:8080", true},
    {"cross-site in other case", "Cross-Site", nullptr, "127.0.0.1:8080", true},
    {"cross-site even with a matching Origin", "cross-site", "http://127.0.0.1:8080",
     "127.0.0.1:8080", true},
    {"same-site but an Origin of another port", "same-site", "http://127.0.0.1:9000",
     "127.0.0.1:8080", true},
    {"Origin of another port", nullptr, "http://127.0.0.1:9000", "127.0.0.1:8080", true},
    {"Origin of another host", nullptr, "http://localhost:8080", "127.0.0.1:8080", true},
    {"Origin without a port against a Host with one", nullptr, "http://127.0.0.1", "127.0.0.1:8080",
     true},
    {"https Origin against the http default", nullptr, "https://192.168.8.1", "192.168.8.1:80",
     true},
    {"IPv6 literal, other port", nullptr, "http://[fe80::1]:8080", "[fe80::1]:9000", true},
    {"Origin but no Host", nullptr, "http://127.0.0.1:8080", nullptr, true},
    {"Origin but an empty Host", nullptr, "http://127.0.0.1:8080", "", true},
    {"opaque Origin", nullptr, "null", "127.0.0.1:8080", true},
    {"Origin with user information", nullptr, "http://evil@127.0.0.1:8080", "127.0.0.1:8080", true},
    {"Origin with a path", nullptr, "http://127.0.0.1:8080/x", "127.0.0.1:8080", true},
    {"empty Origin", nullptr, "", "127.0.0.1:8080", true},
};

TEST(CrossSite, BrowserHeadersDecide) {
    for (const Case &c : kCases)
        EXPECT_EQ(core::request_is_cross_site(c.sec_fetch_site, c.origin, c.host), c.cross_site)
            << c.what;
}

// The router is "GL-Router" in the LAN domain "lan".
TEST(HostCheck, OnlyAddressesAndTheRoutersOwnNamesPass) {
    const struct {
        const char *host;
        bool passes;
    } cases[] = {
        {"192.168.8.1", true},
        {"192.168.8.1:8080", true},
        {"127.0.0.1:80", true},
        {"[fe80::1]", true},
        {"[fe80::1]:8080", true},
        {"[::ffff:192.168.8.1]:80", true},
        {"fe80::1", true},
        {"localhost", true},
        {"LOCALHOST:8080", true},
        {"gl-router", true},
        {"GL-Router:80", true},
        {"gl-router.lan", true},
        {"gl-router.LAN.:8080", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"gl-router.evil.example", false},
        {"gl-router.lan.evil", false},
        {"lan", false},
        {"gl-routerxlan", false},
        {"192.168.8.1.evil.example", false},
        {"192.168.8", false},
        {"192.168.8.1:", false},
        {"192.168.8.1:80x", false},
        {"192.168.8.1:123456", false},
        {"[fe80::1", false},
        {"[fe80::1]x", false},
        {"[evil.example]:80", false},
        {"localhost.evil.example", false},
        {"", false},
        {":80", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::host_is_router(c.host, "GL-Router", "lan"), c.passes) << c.host;
    // Without a host name or domain configured, only addresses and "localhost" name it.
    EXPECT_FALSE(core::host_is_router("gl-router", "", "lan"));
    EXPECT_FALSE(core::host_is_router(".lan", "", "lan"));
    EXPECT_TRUE(core::host_is_router("gl-router", "gl-router", ""));
    EXPECT_FALSE(core::host_is_router("gl-router.", "gl-router.", ""));
    EXPECT_TRUE(core::host_is_router("10.0.0.1", "", ""));
}

}  // namespace
