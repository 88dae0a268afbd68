// Helpers of the store targets: a context, a package that is freed, its export.
#ifndef FUZZ_UCI_COMMON_HPP
#define FUZZ_UCI_COMMON_HPP

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal.hpp"
#include "tqowner.hpp"

namespace fuzz {

inline void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

using Package = tq::Owner<uci_package *, tquci::package_free>;

inline uci_context *context() {
    static uci_context *ctx = uci_alloc_context();
    return ctx;
}

inline Package parse(std::string_view name, std::string_view text, bool strict, bool *ok) {
    Package p(tquci::package_new(context(), name));
    tquci::ParseError err;
    *ok = tquci::parse_file(p.get(), text, strict, err);
    return p;
}

inline std::string exported(uci_package *p, bool names) {
    std::string out;
    tquci::export_package(out, p, true, names);
    return out;
}

// What a commit writes must read back strictly and give the same text again.
inline void check_round_trip(uci_package *p) {
    for (bool names : {false, true}) {
        std::string first = exported(p, names);
        bool ok = false;
        Package again = parse(p->e.name, first, true, &ok);
        check(ok, "exported text reads back");
        std::string second = exported(again.get(), names);
        if (second != first)
            std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", first.c_str(), second.c_str());
        check(second == first, "exported text reads back the same");
    }
}

}  // namespace fuzz

#endif
