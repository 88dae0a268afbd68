// One expanded rule of arbitrary bytes written as an nftables statement: outside its quoted
// names the text holds only the statement's own words, so no value can end a name's quotes,
// start another statement or open a block.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "nft_rule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    access_rule rule{};
    std::memcpy(&rule, data, size < sizeof rule ? size : sizeof rule);
    accessctl::terminate_fields(rule);
    const accessctl::NftRule r = accessctl::nft_rule(rule);
    check(r.text.empty() || r.refusal.empty());
    if (r.chain == accessctl::Chain::none) check(r.text.empty() && r.refusal.empty());
    bool quoted = false;
    int names = 0;
    for (std::size_t i = 0; i < r.text.size(); ++i) {
        const auto c = static_cast<unsigned char>(r.text[i]);
        check(c >= 0x20 && c != 0x7F);
        if (c == '"') {
            quoted = !quoted;
            names += quoted;
            continue;
        }
        if (quoted) {
            check(c != '\\' || (i + 1 < r.text.size() && r.text[i + 1] == '*'));
            if (c == '\\') ++i;
            continue;
        }
        check(std::strchr(";{}#\\", c) == nullptr);
    }
    check(!quoted && names <= 2);
    return 0;
}
