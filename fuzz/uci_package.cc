// Package files: the lexer and the statements, strict and lenient, and that whatever loads
// is written back in a form that loads to the same package.
#include <cstdint>
#include <string_view>

#include "fuzz/uci_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    for (bool strict : {true, false}) {
        bool ok = false;
        fuzz::Package p = fuzz::parse("fuzz", text, strict, &ok);
        if (ok) fuzz::check_round_trip(p.get());
    }
    return 0;
}
