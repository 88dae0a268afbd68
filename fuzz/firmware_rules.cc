// The readers of the firmware list (server text), /proc/mtd and version texts, and the
// URL and shell-word checks that keep server and option text out of shell syntax.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/endpoints/firmware/firmware_rules.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string version = in.ConsumeRandomLengthString(40);
    const std::string digest = in.ConsumeRandomLengthString(40);
    const long long written = in.ConsumeIntegral<long long>();
    const int32_t expected = in.ConsumeIntegral<int32_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();

    using namespace firmware;
    online_has_new(installed_version_parts(version), listed_version_parts(text));
    info_has_new(version.substr(0, kInfoVersionMax), std::string(field(first_line(text), 1)));
    check(first_line(text).find('\n') == std::string_view::npos);
    for (int n = 1; n <= 4; ++n)
        check(field(text, n).find_first_of(" \t\r\n") == std::string_view::npos);
    version_of_digest(text, digest);
    mtd_partition_size(text);
    listed_size(text);
    const std::string p = progress_text(written, expected);
    check(p.find("inf") == std::string::npos && p.find("nan") == std::string::npos);
    // A plain URL needs no escape: at most the two outer quotes.
    if (plain_url(text)) check(shell_word(text) == text || shell_word(text) == "'" + text + "'");
    // A quoted word holds no quote of its own other than the escaped form.
    const std::string w = shell_word(text);
    if (w != text) check(w.size() >= 2 && w.front() == '\'' && w.back() == '\'');
    return 0;
}
