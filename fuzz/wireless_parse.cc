// The readers of scan outputs, supplicant replies, iw list and iwinfo lines behind the
// wireless pages. The fuzzed text stands for every tool's output at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/endpoints/wireless/radio_rules.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/tqwificore/scan_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string marker = in.ConsumeRandomLengthString(12);
    const int word = in.ConsumeIntegralInRange<int>(1, 6);
    const std::string text = in.ConsumeRemainingBytesAsString();

    for (const auto &n : wificore::parse_iw_scan(text)) {
        check(n.mac.size() <= 17);
        check(!n.encrypt.empty());
    }
    for (const auto &n : wificore::parse_iwinfo_scan(text)) check(n.ssid.size() <= text.size());
    wificore::status_value(text, "ssid");
    wificore::status_value(text, marker);
    for (bool two : {true, false})
        for (auto skip : {wireless::Skip165::exact, wireless::Skip165::prefix})
            wireless::iw_list_channels(text, two, skip);
    check(wireless::word_of_line(text, marker, word).find('\n') == std::string::npos);
    wireless::htmode_labels(text, true);
    const std::string band = wireless::band_rule(marker, text.substr(0, 8));
    check(band.size() == marker.size() || band.empty() || band == "2G" || band == "5G");
    return 0;
}
