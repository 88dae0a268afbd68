// Multipart bodies: saved files, values around the buffer limits, boundaries, upload options.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include "test_root.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/request/request.h"
#include "tests/unit/request/fake_request.hpp"

namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::string kCrlf = "\r\n";

std::string field(const std::string &b, const std::string &name, const std::string &value) {
    return "--" + b + kCrlf + "Content-Disposition: form-data; name=\"" + name + "\"" + kCrlf +
           kCrlf + value + kCrlf;
}

std::string file_field(const std::string &b, const std::string &name, const std::string &filename,
                       const std::string &value,
                       const std::string &type = "application/octet-stream") {
    return "--" + b + kCrlf + "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           filename + "\"" + kCrlf + "Content-Type: " + type + kCrlf + kCrlf + value + kCrlf;
}

std::string closing(const std::string &b) {
    return "--" + b + "--" + kCrlf;
}

// A simulated root of its own with an empty /tmp, as the decoder sees it through TQ_SYSROOT.
class Multipart : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(root_ / "tmp"); }

    // Decodes a POST multipart body the way the pipeline does for uploads.
    Pairs decode(const std::string &body, const std::string &type, bool upload_options = true,
                 size_t fragment = 4096, const std::string &cookie = {}) {
        std::vector<std::pair<std::string, std::string>> env = {
            {"REQUEST_METHOD", "POST"},
            {"CONTENT_LENGTH", std::to_string(body.size())},
            {"CONTENT_TYPE", type},
            {"QUERY_STRING", "q=1"}};
        if (!cookie.empty()) env.emplace_back("HTTP_COOKIE", cookie);
        FakeRequest req(env, body, fragment);
        ParamListPtr list;
        if (upload_options) {
            list.reset(set_upload_option(nullptr, "/tmp", 1));
            EXPECT_TRUE(list) << "upload options";
        }
        list.reset(parse_request(list.release(), req.get()));
        Pairs out;
        for (const param_entry *e = list->first; e; e = e->next)
            out.emplace_back(e->name, std::string(e->value, static_cast<size_t>(e->size - 1)));
        return out;
    }

    static std::optional<std::string> get(const Pairs &p, const std::string &name) {
        for (auto &[k, v] : p)
            if (k == name) return v;
        return std::nullopt;
    }

    std::string real(const std::string &device_path) const { return root_.string() + device_path; }

    std::string read(const std::string &device_path) const {
        std::ifstream f(real(device_path), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::vector<std::string> tmp_names() const {
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(root_ / "tmp")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    void touch(const std::string &name, time_t mtime) const {
        std::ofstream(root_ / "tmp" / name) << "old";
        struct utimbuf t {
            mtime, mtime
        };
        ASSERT_EQ(utime((root_ / "tmp" / name).c_str(), &t), 0);
    }

    TestRoot sysroot_;
    const fs::path &root_ = sysroot_.dir();
};

const std::string kType = "multipart/form-data; boundary=----WebKitFormBoundaryx7Qa";
const std::string kB = "----WebKitFormBoundaryx7Qa";

bool is_upload_path(const std::string &s) {
    return s.size() == 13 && s.rfind("/tmp/q_", 0) == 0;
}

TEST_F(Multipart, AFileFieldIsSavedExactlyWithItsDerivedEntries) {
    // Bytes that look like the start of a marker, and more than one write buffer.
    std::string image = "\r\n--" + kB.substr(0, 10) + "\r\n--x-\n\r";
    for (int i = 0; image.size() < 40000; ++i) image += static_cast<char>(i * 7);
    image += "\r\n";
    std::string body = "\r\n" + field(kB, "mode", "keep") +
                       file_field(kB, "file", "C:\\dir\\fw.bin", image) + closing(kB);

    for (size_t fragment : {size_t{1}, size_t{7}, size_t{65536}}) {
        Pairs p = decode(body, kType, true, fragment);
        std::string saved = get(p, "file").value_or("");
        ASSERT_TRUE(is_upload_path(saved)) << saved;
        EXPECT_EQ(p, (Pairs{{"_Q_UPLOAD_BASEPATH", "/tmp"},
                            {"_Q_UPLOAD_CLEAROLD", "1"},
                            {"mode", "keep"},
                            {"file", saved},
                            {"file.length", std::to_string(image.size())},
                            {"file.filename", "fw.bin"},
                            {"file.contenttype", "application/octet-stream"},
                            {"file.savepath", saved},
                            {"q", "1"}}))
            << "fragment " << fragment;
        EXPECT_EQ(read(saved), image);
        struct stat st;
        ASSERT_EQ(stat(real(saved).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    // Each request's clear-old step removed the earlier upload.
    EXPECT_EQ(tmp_names().size(), 1u);
}

TEST_F(Multipart, ValuesOfEverySizeAroundTheBufferLimitsArriveWhole) {
    const size_t keep = kB.size() + 2 + 8;
    std::vector<size_t> sizes;
    for (size_t edge : {size_t{16383} - keep, size_t{16383}, size_t{32767}})
        for (size_t s = edge - 6; s <= edge + 6; ++s) sizes.push_back(s);
    for (size_t size : sizes) {
        std::string value(size, 'v');
        value[size - 1] = '\n';  // a marker check on the last byte
        Pairs p = decode(file_field(kB, "f", "x.bin", value) + field(kB, "m", value) + closing(kB),
                         kType);
        EXPECT_EQ(read(get(p, "f").value_or("/none")), value) << size;
        EXPECT_EQ(get(p, "m"), value) << size;
    }
}

TEST_F(Multipart, FieldsInMemoryShareOneMebibyteFilesDoNot) {
    const std::string part(400 * 1024, 'v'), image(3 * 1024 * 1024, 'i');
    Pairs p =
        decode(field(kB, "a", part) + file_field(kB, "f", "x.bin", image) + field(kB, "b", part) +
                   field(kB, "c", part) + field(kB, "d", "after") + closing(kB),
               kType);
    EXPECT_EQ(get(p, "a"), part);
    EXPECT_EQ(get(p, "b"), part);
    EXPECT_EQ(read(get(p, "f").value_or("/none")), image) << "a file part is no memory";
    EXPECT_EQ(get(p, "c"), "(parsing failure)");
    EXPECT_EQ(get(p, "d"), std::nullopt) << "nothing after the field beyond the limit";
    // Without upload options the file stays in memory and counts.
    p = decode(file_field(kB, "f", "x.bin", std::string(700 * 1024, 'i')) + field(kB, "a", part) +
                   closing(kB),
               kType, false);
    EXPECT_EQ(get(p, "a"), "(parsing failure)");
}

TEST_F(Multipart, PartsDecodeTheirEdgeCases) {
    struct Case {
        const char *what;
        std::string type, body;
        Pairs expected;  // without the upload options and the query string
    };
    const std::string b = "xyz";
    const std::string plain = "multipart/form-data; boundary=" + b;
    for (const Case &c : {
             Case{"quoted boundary",
                  "multipart/form-data; boundary=\"xyz\"",
                  field(b, "a", "1") + closing(b),
                  {{"a", "1"}}},
             Case{"empty value, then another",
                  plain,
                  field(b, "a", "") + field(b, "b", "2") + closing(b),
                  {{"a", ""}, {"b", "2"}}},
             Case{"boundary right after the headers",
                  plain,
                  "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--xyz\r\n" +
                      field(b, "b", "2") + closing(b),
                  {{"a", ""}, {"b", "2"}}},
             Case{"last part empty right after the headers",
                  plain,
                  "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--xyz--\r\n",
                  {{"a", ""}}},
             Case{"line breaks inside a value stay",
                  plain,
                  field(b, "a", "l1\r\nl2\n\r\n--xy\r\n") + closing(b),
                  {{"a", "l1\r\nl2\n\r\n--xy\r\n"}}},
             Case{
                 "header names in any case, blanks around the value",
                 plain,
                 "--xyz\r\ncontent-disposition: form-data; name=\"a\"\r\nCONTENT-TYPE:  text/x \r\n"
                 "X-Other: 1\r\n\r\nv\r\n--xyz--",
                 {{"a", "v"}}},
             Case{"a short disposition line gives no name and no read past it",
                  plain,
                  "--xyz\r\nContent-Disposition: x\r\n\r\n" + field(b, "a", "1") + closing(b),
                  {{"a", "1"}}},
             Case{"missing boundary", "multipart/form-data", field(b, "a", "1") + closing(b), {}},
             Case{"closing line first", plain, closing(b) + field(b, "a", "1"), {}},
             Case{"something else first", plain, "junk\r\n" + field(b, "a", "1"), {}},
             Case{"empty body", plain, "", {}},
             Case{"cut before the closing line",
                  plain,
                  field(b, "a", "1") + field(b, "b", "2") +
                      "--xyz\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\nabc",
                  {{"a", "1"}, {"b", "2"}, {"c", "(parsing failure)"}}},
             Case{"cut inside the headers",
                  plain,
                  field(b, "a", "1") + "--xyz\r\nContent-Dis",
                  {{"a", "1"}}},
         }) {
        Pairs p = decode(c.body, c.type);
        Pairs expected = {{"_Q_UPLOAD_BASEPATH", "/tmp"}, {"_Q_UPLOAD_CLEAROLD", "1"}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.emplace_back("q", "1");
        EXPECT_EQ(p, expected) << c.what;
    }
}

TEST_F(Multipart, BoundaryLengthIsLimitedTo249Characters) {
    for (size_t len : {size_t{249}, size_t{250}}) {
        std::string b(len, 'b');
        Pairs p =
            decode(field(b, "a", "1") + closing(b), "multipart/form-data; boundary=" + b, false);
        EXPECT_EQ(get(p, "a").has_value(), len == 249) << len;
        EXPECT_EQ(get(p, "q"), "1");
    }
}

TEST_F(Multipart, FileNamesKeepForwardSlashesAndLoseBlanksOrEmptiness) {
    struct Case {
        const char *sent;
        std::optional<std::string> filename;  // nullopt: treated as a plain field
    };
    for (const Case &c : {Case{"dir/fw.bin", "dir/fw.bin"}, Case{"a\\b\\ c.bin ", "c.bin"},
                          Case{"C:\\dir\\", std::nullopt}, Case{"", std::nullopt}}) {
        Pairs p = decode(file_field(kB, "f", c.sent, "DATA") + closing(kB), kType);
        EXPECT_EQ(get(p, "f.filename"), c.filename) << c.sent;
        EXPECT_EQ(get(p, "f").value_or("") == "DATA", !c.filename) << c.sent;
    }
}

TEST_F(Multipart, WithoutUploadOptionsFilesStayInMemoryAndAClientCannotNameADirectory) {
    fs::create_directory(root_ / "elsewhere");
    std::string body =
        file_field(kB, "file", "fw.bin", std::string("A\0B", 3), "x/y") + closing(kB);
    Pairs p =
        decode(body, kType, false, 4096, "_Q_UPLOAD_BASEPATH=/elsewhere; _Q_UPLOAD_CLEAROLD=1");
    EXPECT_EQ(p, (Pairs{{"_Q_UPLOAD_BASEPATH", "/elsewhere"},
                        {"_Q_UPLOAD_CLEAROLD", "1"},
                        {"file", std::string("A\0B", 3)},
                        {"file.length", "3"},
                        {"file.filename", "fw.bin"},
                        {"file.contenttype", "x/y"},
                        {"q", "1"}}));
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(Multipart, ACutFileUploadLeavesItsPartialFileAndNoDerivedEntries) {
    std::string body = file_field(kB, "file", "fw.bin", "partial-bytes");
    body.resize(body.size() - 2);
    Pairs p = decode(body, kType);
    EXPECT_EQ(get(p, "file"), "(parsing failure)");
    EXPECT_FALSE(get(p, "file.length"));
    auto names = tmp_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read("/tmp/" + names[0]), "partial-bytes");
}

TEST_F(Multipart, SettingUploadOptionsRemovesOldUploadsOnly) {
    time_t now = time(nullptr);
    touch("q_old111", now - 3600);
    touch("q_now222", now);
    touch("q_later3", now + 3600);
    touch("keep_q_1", now - 3600);
    touch("tq_session_0123", now - 3600);
    ParamListPtr list{set_upload_option(nullptr, "/tmp", 1)};
    ASSERT_TRUE(list);
    EXPECT_EQ(tmp_names(), (std::vector<std::string>{"keep_q_1", "q_later3", "tq_session_0123"}));

    EXPECT_EQ(clear_old_uploads("/tmp", 0), -1);
    EXPECT_EQ(clear_old_uploads("/missing", 1), 0);
    EXPECT_EQ(clear_old_uploads("/tmp", 7200), 1);
}

TEST_F(Multipart, UnusableUploadDirectoriesGiveNoOptionsAndKeepTheCallersList) {
    EXPECT_EQ(set_upload_option(nullptr, "/missing", 1), nullptr);
    EXPECT_EQ(set_upload_option(nullptr, nullptr, 1), nullptr);
    ParamListPtr list{param_list_create()};
    param_list_put_str(list.get(), "c", "1", false);
    EXPECT_EQ(set_upload_option(list.get(), "/missing", 1), nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_FALSE(list->upload_options);
    ASSERT_EQ(set_upload_option(list.get(), "/tmp", 0), list.get());
    EXPECT_STREQ(param_list_get_str(list.get(), "_Q_UPLOAD_CLEAROLD"), "0");
    EXPECT_TRUE(list->upload_options);
}

TEST_F(Multipart, TrashRemovalTakesUploadsAndSpoolFilesAndNothingElse) {
    fs::path tmp = root_ / "tmp";
    std::ofstream(root_ / "outside") << "keep";
    std::ofstream(tmp / "q_abc123") << "x";
    fs::create_directories(tmp / "q_dir" / "sub");
    std::ofstream(tmp / "q_dir" / "sub" / "f") << "x";
    fs::create_symlink(root_ / "outside", tmp / "q_link");
    std::ofstream(tmp / "lighttpd-upload-1a2b") << "x";
    std::ofstream(tmp / "firmware.img") << "x";
    std::ofstream(tmp / "tq_session_0123") << "x";
    free_trash_files();
    EXPECT_EQ(tmp_names(), (std::vector<std::string>{"firmware.img", "tq_session_0123"}));
    EXPECT_TRUE(fs::exists(root_ / "outside"));
}

}  // namespace
