// A whole request through the decoder: cookie header, query string, a url-encoded or
// multipart body handed out in fragments of a fuzzed size, with and without upload options.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "api/request/request.h"
#include "fuzz/fuzz_root.hpp"
#include "tests/unit/request/fake_request.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto &root = fuzz::root();
    FuzzedDataProvider in(data, size);
    const unsigned flags = in.ConsumeIntegral<uint8_t>();
    const size_t fragment = 1 + in.ConsumeIntegral<uint8_t>() % 64;
    std::string boundary = in.ConsumeRandomLengthString(300);
    std::string cookie = in.ConsumeRandomLengthString(200);
    std::string query = in.ConsumeRandomLengthString(200);
    std::string length = in.ConsumeRandomLengthString(24);
    std::string body = in.ConsumeRemainingBytesAsString();

    const bool multipart = flags & 1;
    std::string type = multipart ? "multipart/form-data; boundary=" + boundary
                                 : "application/x-www-form-urlencoded";
    if (flags & 2) length = std::to_string(body.size());
    std::vector<std::pair<std::string, std::string>> env = {
        {"REQUEST_METHOD", (flags & 4) ? "GET" : "POST"},
        {"CONTENT_TYPE", type},
        {"CONTENT_LENGTH", length},
        {"HTTP_COOKIE", cookie},
        {"QUERY_STRING", (flags & 8) ? "" : query},
        {"REQUEST_URI", "/api/x?" + query},
    };
    FakeRequest req(std::move(env), body, fragment);

    param_list *list = nullptr;
    if (multipart && (flags & 16)) {
        list = parse_request_sources(nullptr, req.get(), REQ_COOKIE);
        check(list != nullptr);
        check(set_upload_option(list, "/tmp", 0) == list);
        parse_request_sources(list, req.get(), REQ_BODY | REQ_QUERY_STRING);
    } else {
        list = parse_request(nullptr, req.get());
    }
    check(list != nullptr);
    for (param_entry *e = list->first; e; e = e->next)
        check(e->size >= 1 && e->value[e->size - 1] == '\0');
    // Whatever the client sends, uploads are the only files written, and only as
    // /tmp/q_XXXXXX.
    for (const auto &f : std::filesystem::recursive_directory_iterator(root)) {
        if (f.is_directory()) continue;
        check(f.path().parent_path() == root / "tmp" &&
              f.path().filename().string().rfind("q_", 0) == 0);
    }
    param_list_free(list);
    free_trash_files();
    return 0;
}
