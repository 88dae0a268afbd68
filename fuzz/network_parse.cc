// The readers of tool outputs behind the WAN, tethering and operating-mode endpoints. The
// fuzzed text stands for every tool's output at once; the interface and network names they
// are asked about come from the front of the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/endpoints/network/tethering_parse.hpp"
#include "api/endpoints/network/wan_parse.hpp"
#include "api/endpoints/router/modes_parse.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string name = in.ConsumeRandomLengthString(20);
    const long long prefix = in.ConsumeIntegral<long long>();
    const std::string text = in.ConsumeRemainingBytesAsString();

    check(wan::prefix_netmask(prefix).size() <= 15);
    wan::swconfig_link_up(text);
    wan::ethtool_link_up(text);
    int r = wan::pppoe_log_result(text);
    check(r == 0 || r == -9);
    std::string list = wan::zone_network_list(text, name);
    check(list.find('\'') == std::string::npos || name.find('\'') != std::string::npos);
    check(wan::first_word(text, 64).size() <= 63);
    for (std::string_view w : tq::fields(text)) check(!w.empty());
    if (auto lease = modes::udhcpc_lease(text, name))
        check(lease->ip.size() <= 15 && lease->netmask.size() <= 15 && lease->gateway.size() <= 15);
    if (auto both = modes::lan_with_wan(text, name)) check(both->size() <= 39);
    for (const auto &d : tethering::candidate_devices(text, name))
        check(d.find(' ') == std::string::npos && d.find('\n') == std::string::npos);
    return 0;
}
