// What a fuzz target asserts: a property that does not hold ends the run as a crash, so
// libFuzzer keeps the input.
#ifndef FUZZ_FUZZ_CHECK_HPP
#define FUZZ_FUZZ_CHECK_HPP

#include <cstdlib>

inline void check(bool ok) {
    if (!ok) std::abort();
}

#endif
