// The session file: its bytes, its name, and what a reader makes of damaged files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include "test_root.hpp"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "api/core/core.h"

namespace fs = std::filesystem;

namespace {

class SessionFiles : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(root_ / "tmp"); }
    std::vector<unsigned char> bytes(const std::string &id) {
        std::ifstream in(root_ / "tmp" / ("tq_session_" + id), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write_bytes(const std::string &name, const std::vector<unsigned char> &b) {
        std::ofstream out(root_ / "tmp" / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    TestRoot sysroot_;
    const fs::path &root_ = sysroot_.dir();
};

session_info record(const char *id, const char *logged, const char *token, int32_t last) {
    session_info r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.logged, sizeof r.logged, "%s", logged);
    std::snprintf(r.token, sizeof r.token, "%s", token);
    r.last_access = last;
    return r;
}

TEST_F(SessionFiles, RecordIsWrittenAsItsFiveFieldsAtTheirOffsets) {
    const char *id = "0123456789abcdef01";
    session_info r = record(id, "1", "tok", 0x01020304);
    ASSERT_EQ(session_write(&r), 1);
    std::vector<unsigned char> b = bytes(id);
    ASSERT_EQ(b.size(), 340u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[0])), id);
    EXPECT_EQ(b[64], '1');
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[72])), "tok");
    int32_t last;
    std::memcpy(&last, &b[328], 4);
    EXPECT_EQ(last, 0x01020304);
    for (int i = 332; i < 340; ++i) EXPECT_EQ(b[i], 0) << i;
    struct stat st;
    ASSERT_EQ(stat((root_ / "tmp" / (std::string("tq_session_") + id)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the login token";
}

TEST_F(SessionFiles, WriteLeavesNoTemporaryFileBehind) {
    session_info r = record("aaaaaaaaaaaaaaaaaa", "", "", 1);
    ASSERT_EQ(session_write(&r), 1);
    ASSERT_EQ(session_write(&r), 1);
    std::set<std::string> names;
    for (auto &e : fs::directory_iterator(root_ / "tmp")) names.insert(e.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"tq_session_aaaaaaaaaaaaaaaaaa"});
}

TEST_F(SessionFiles, ReadGivesBackWhatWasWritten) {
    session_info w = record("00000000000000000f", "1", std::string(255, 't').c_str(), -7);
    ASSERT_EQ(session_write(&w), 1);
    session_info r;
    std::memset(&r, 0, sizeof r);
    EXPECT_NE(session_read(&r, "/tmp/tq_session_00000000000000000f"), 0);
    EXPECT_EQ(std::memcmp(&r, &w, sizeof r), 0);
    EXPECT_EQ(session_read(&r, "/tmp/tq_session_000000000000000000"), 0);
}

TEST_F(SessionFiles, DamagedRecordsAreReadAsTextsThatEnd) {
    // A file of 0xff bytes (no terminators), and a short one with the id only.
    write_bytes("tq_session_bbbbbbbbbbbbbbbbbb", std::vector<unsigned char>(340, 0xff));
    session_info r;
    std::memset(&r, 0, sizeof r);
    ASSERT_NE(session_read(&r, "/tmp/tq_session_bbbbbbbbbbbbbbbbbb"), 0);
    EXPECT_EQ(std::strlen(r.id), 63u);
    EXPECT_EQ(std::strlen(r.token), 255u);
    EXPECT_STRNE(r.logged, "1");

    std::vector<unsigned char> shorter(20, 0);
    std::memcpy(shorter.data(), "cccccccccccccccccc", 18);
    write_bytes("tq_session_cccccccccccccccccc", shorter);
    std::memset(&r, 0, sizeof r);
    ASSERT_NE(session_read(&r, "/tmp/tq_session_cccccccccccccccccc"), 0);
    EXPECT_STREQ(r.id, "cccccccccccccccccc");
    EXPECT_EQ(r.last_access, 0);
}

TEST_F(SessionFiles, NewIdsAreEighteenRandomLowercaseHexCharacters) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        session_info r;
        std::memset(&r, 0, sizeof r);
        session_new_id(&r);
        EXPECT_TRUE(is_session_id(r.id)) << r.id;
        seen.insert(r.id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST_F(SessionFiles, OnlyEighteenLowercaseHexCharactersAreASessionId) {
    struct Case {
        const char *text;
        int ok;
    } cases[] = {
        {"0123456789abcdef01", 1},
        {"0123456789ABCDEF01", 0},
        {"0123456789abcdef0", 0},
        {"0123456789abcdef012", 0},
        {"../../../etc/passw", 0},
        {"0123456789abcdef0g", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_session_id(c.text), c.ok) << (c.text ? c.text : "NULL");
}

TEST_F(SessionFiles, RestoreWithoutAUsableCookieMakesANewWrittenSession) {
    for (const char *cookie : {"", "../../tmp/x", "ffffffffffffffffff"}) {
        session_info r;
        std::memset(&r, 0, sizeof r);
        EXPECT_EQ(session_restore(cookie, &r), 1) << cookie;
        EXPECT_TRUE(is_session_id(r.id));
        EXPECT_NE(std::string(r.id), cookie);
        EXPECT_EQ(bytes(r.id).size(), 340u);
        EXPECT_LE(std::abs(std::time(nullptr) - r.last_access), 2);
    }
}

TEST_F(SessionFiles, SweepRemovesOnlyIdleSessionsThatNeverLoggedIn) {
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    struct Case {
        const char *id;
        const char *logged;
        int32_t age;
        bool kept;
    } cases[] = {
        {"111111111111111111", "", 601, false},
        {"222222222222222222", "", 599, true},
        {"333333333333333333", "1", 100000, true},
    };
    for (const Case &c : cases) {
        session_info r = record(c.id, c.logged, "", now - c.age);
        ASSERT_EQ(session_write(&r), 1);
    }
    write_bytes("unrelated", {1, 2, 3});
    session_sweep(now);
    for (const Case &c : cases)
        EXPECT_EQ(fs::exists(root_ / "tmp" / (std::string("tq_session_") + c.id)), c.kept) << c.id;
    EXPECT_TRUE(fs::exists(root_ / "tmp" / "unrelated"));

    // At most one scan a minute.
    session_info r = record("444444444444444444", "", "", now - 1000);
    ASSERT_EQ(session_write(&r), 1);
    session_sweep(now + 30);
    EXPECT_TRUE(fs::exists(root_ / "tmp" / "tq_session_444444444444444444"));
    session_sweep(now + 61);
    EXPECT_FALSE(fs::exists(root_ / "tmp" / "tq_session_444444444444444444"));
}

TEST_F(SessionFiles, ASessionDeletedWhileARequestRanIsNotWrittenBack) {
    const char *id = "dddddddddddddddddd";
    session_info w = record(id, "1", "tok", static_cast<int32_t>(std::time(nullptr)));
    ASSERT_EQ(session_write(&w), 1);
    session_info r;
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(session_restore(id, &r), 0);
    ASSERT_EQ(session_delete(id), 1);  // the logout beside this request
    EXPECT_EQ(session_save(&r, 0), 0);
    EXPECT_FALSE(fs::exists(root_ / "tmp" / (std::string("tq_session_") + id)));
    // While the file is there the save replaces it.
    ASSERT_EQ(session_write(&w), 1);
    std::snprintf(r.token, sizeof r.token, "%s", "newer");
    EXPECT_EQ(session_save(&r, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&bytes(id)[72])), "newer");
    // A session this request created is written also when its file went missing.
    session_info n;
    std::memset(&n, 0, sizeof n);
    ASSERT_EQ(session_restore("", &n), 1);
    fs::remove(root_ / "tmp" / (std::string("tq_session_") + n.id));
    EXPECT_EQ(session_save(&n, 1), 1);
    EXPECT_EQ(bytes(n.id).size(), 340u);
}

TEST_F(SessionFiles, NeverLoggedInSessionsAreBoundedOldestFirstLoggedInOnesStay) {
    auto count = [&] {
        size_t n = 0;
        for (auto &e : fs::directory_iterator(root_ / "tmp"))
            n += e.path().filename().string().rfind("tq_session_", 0) == 0;
        return n;
    };
    session_info first, logged;
    std::memset(&first, 0, sizeof first);
    std::memset(&logged, 0, sizeof logged);
    ASSERT_EQ(session_restore("", &first), 1);
    ASSERT_EQ(session_restore("", &logged), 1);
    std::snprintf(logged.logged, sizeof logged.logged, "%s", "1");
    ASSERT_EQ(session_save(&logged, 1), 1);
    for (int i = 0; i < SESSION_NEW_BOUND + 200; ++i) {
        session_info r;
        std::memset(&r, 0, sizeof r);
        ASSERT_EQ(session_restore("", &r), 1);
    }
    EXPECT_LE(count(), static_cast<size_t>(SESSION_NEW_BOUND) + 1);
    EXPECT_FALSE(fs::exists(root_ / "tmp" / (std::string("tq_session_") + first.id)));
    EXPECT_TRUE(fs::exists(root_ / "tmp" / (std::string("tq_session_") + logged.id)));
    // The newest ones are all still restorable with their cookie.
    session_info last;
    std::memset(&last, 0, sizeof last);
    ASSERT_EQ(session_restore("", &last), 1);
    session_info again;
    std::memset(&again, 0, sizeof again);
    EXPECT_EQ(session_restore(last.id, &again), 0);
}

TEST_F(SessionFiles, TheBoundCountsTheSessionsAnEarlierRunLeft) {
    // As a killed api leaves them: never logged in, oldest first, and one logged in.
    char id[SESSION_ID_LEN + 1];
    for (int i = 0; i < SESSION_NEW_BOUND + 100; ++i) {
        std::snprintf(id, sizeof id, "%018x", i);
        session_info r = record(id, "", "", static_cast<int32_t>(std::time(nullptr)) - 5000 + i);
        ASSERT_EQ(session_write(&r), 1);
    }
    session_info kept = record("ffffffffffffffffff", "1", "tok", 0);
    ASSERT_EQ(session_write(&kept), 1);
    session_info r;
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(session_restore("", &r), 1);
    size_t files = 0;
    for (auto &e : fs::directory_iterator(root_ / "tmp"))
        files += e.path().filename().string().rfind("tq_session_", 0) == 0;
    EXPECT_EQ(files, static_cast<size_t>(SESSION_NEW_BOUND) + 1);
    EXPECT_FALSE(fs::exists(root_ / "tmp" / "tq_session_000000000000000000")) << "the oldest";
    EXPECT_TRUE(fs::exists(root_ / "tmp" / "tq_session_ffffffffffffffffff"));
    EXPECT_TRUE(fs::exists(root_ / "tmp" / (std::string("tq_session_") + r.id)));
}

TEST_F(SessionFiles, TimeStampsAfter2038AreComparedModulo2To32) {
    // 2038-01-19 and later: above the largest signed 32-bit value.
    const time_t now = static_cast<time_t>(int64_t{0x80000000} + 1000);
    EXPECT_EQ(session_idle_seconds(static_cast<uint32_t>(now - 50), now), 50u);
    EXPECT_EQ(session_idle_seconds(0xfffffff0u, static_cast<time_t>(int64_t{0x100000000} + 5)),
              21u);
    session_info fresh = record("555555555555555555", "", "", 0);
    fresh.last_access = static_cast<uint32_t>(now - 30);
    ASSERT_EQ(session_write(&fresh), 1);
    session_info idle = record("666666666666666666", "", "", 0);
    idle.last_access = static_cast<uint32_t>(now - 700);
    ASSERT_EQ(session_write(&idle), 1);
    session_sweep(now);
    EXPECT_TRUE(fs::exists(root_ / "tmp" / "tq_session_555555555555555555"));
    EXPECT_FALSE(fs::exists(root_ / "tmp" / "tq_session_666666666666666666"));
}

}  // namespace
