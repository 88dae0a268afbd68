// Local time in-process against `date`: every zone of the web interface's table, given as
// its POSIX text (what OpenWrt writes for the zone), in winter and in summer. In the musl
// build this holds musl's reading of those texts against the host's `date`.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "test_root.hpp"

namespace {

constexpr const char *kFormat = "%a %b %e %H:%M:%S %Z %Y";  // api's local_time, busybox's date

std::vector<std::pair<std::string, std::string>> zones() {
    std::ifstream in(TQ_TZDATA);
    std::vector<std::pair<std::string, std::string>> out;
    const std::regex row(R"(^\s*\{ '([^']+)', '([^']+)' \},?\s*$)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, row)) out.emplace_back(m[1], m[2]);
    return out;
}

std::string in_process(const std::string &tz, time_t when) {
    setenv("TZ", tz.c_str(), 1);
    tzset();
    struct tm tm {};
    char text[64];
    if (!localtime_r(&when, &tm)) return "(localtime failed)";
    return std::string(text, std::strftime(text, sizeof text, kFormat, &tm));
}

TEST(LocalTime, EveryZoneOfTheTableReadsAsTheHostsDateReadsIt) {
    const auto table = zones();
    ASSERT_GT(table.size(), 300u) << TQ_TZDATA;
    // Mid-January and mid-July 2026, noon UTC.
    const time_t instants[] = {1768478400, 1784116800};
    TestRoot root;
    const std::string script = (root.dir() / "dates.sh").string();
    {
        std::ofstream out(script);
        for (const auto &[name, tz] : table)
            for (time_t t : instants)
                out << "TZ='" << tz << "' date -d @" << t << " '+" << kFormat << "'\n";
    }
    FILE *p = popen(("/bin/sh " + script).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128];
    std::size_t differ = 0;
    for (const auto &[name, tz] : table) {
        for (time_t t : instants) {
            ASSERT_NE(std::fgets(line, sizeof line, p), nullptr) << name;
            std::string want(line);
            if (!want.empty() && want.back() == '\n') want.pop_back();
            const std::string got = in_process(tz, t);
            if (got != want && ++differ <= 20)
                ADD_FAILURE() << name << " (" << tz << ") at " << t << ": " << got << " != date's "
                              << want;
        }
    }
    pclose(p);
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(differ, 0u);
}

}  // namespace
