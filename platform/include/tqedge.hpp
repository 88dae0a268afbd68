// The C boundary: no exception leaves a function that C callers (plug-ins, the C library's
// thread start, other programs) reach, and no cancellation is lost on the way.
#ifndef TQEDGE_HPP
#define TQEDGE_HPP

#include <exception>
#include <type_traits>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "tqcancel.hpp"

// Functions that let glibc's cancellation unwinding pass through a catch-all. Their catch
// of abi::__forced_unwind binds a reference to an exception object that does not exist,
// and the address sanitizer's stack bookkeeping before the rethrow trips over the frames
// the cancellation already unwound: both are left out of the sanitizers there.
#define TQ_PASSES_CANCELLATION __attribute__((no_sanitize("address", "null")))

namespace tq {

// For code that may be cancelled while it runs (the service core's workers and the
// handlers they call): body()'s result; when it throws, fallback(what) with the exception's
// text (nullptr when it is no std::exception). A cancelled thread's unwinding on glibc
// passes through untouched.
template <class Body, class Fallback>
TQ_PASSES_CANCELLATION auto edge_pass(Body &&body, Fallback &&fallback) -> decltype(body()) {
    try {
        return body();
    }
#if defined(__GLIBCXX__)
    catch (abi::__forced_unwind &) {
        throw;
    }
#endif
    catch (const std::exception &e) {
        return fallback(e.what());
    } catch (...) {
        return fallback(nullptr);
    }
}

// For library entry points: cancellation is held off for the whole call (on glibc a
// cancel swallowed by a catch-all ends the process); body()'s result, or when it throws
// fallback (a value, or a function called for it).
template <class Body, class Fallback>
auto edge_hold(Body &&body, Fallback &&fallback) noexcept -> decltype(body()) {
    CancelGuard no_cancel;
    try {
        return body();
    } catch (...) {
        if constexpr (std::is_invocable_v<Fallback &>)
            return fallback();
        else
            return fallback;
    }
}

}  // namespace tq

#endif
