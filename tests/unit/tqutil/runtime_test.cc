// The runtime parts in libtqutil as the shipped pieces use them: what the inline containers
// and strings throw reaches a catch of std::exception in the caller with its text, and an
// allocation that fails a catch of std::bad_alloc. A plain program: it links no runtime of
// its own, as the pieces do, so no test framework.
#include <bits/functexcept.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const char *name, const char *detail) {
    if (!ok) {
        std::fprintf(stderr, "FAIL %s: %s\n", name, detail);
        ++failures;
    }
}

// What body throws is a std::exception whose what() holds want (and, when bad_alloc is set,
// a std::bad_alloc).
template <class Body>
void expect_throw(const char *name, Body body, const char *want, bool bad_alloc = false) {
    try {
        body();
        expect(false, name, "nothing thrown");
    } catch (const std::bad_alloc &e) {
        expect(bad_alloc, name, "std::bad_alloc thrown");
    } catch (const std::exception &e) {
        expect(!bad_alloc, name, "no std::bad_alloc");
        expect(std::strstr(e.what(), want) != nullptr, name, e.what());
    } catch (...) {
        expect(false, name, "no std::exception thrown");
    }
}

volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;
char *volatile kept;

}  // namespace

int main() {
    std::string text = "abc";
    std::vector<int> numbers;
    expect_throw(
        "substr past the end", [&] { (void)text.substr(5); },
        "basic_string::substr: __pos (which is 5) > this->size() (which is 3)");
    expect_throw(
        "vector at", [&] { (void)numbers.at(3); }, "(which is 3) >= this->size() (which is 0)");
    expect_throw(
        "string too long", [&] { text.reserve(text.max_size() + 1); }, "basic_string");
    expect_throw(
        "vector too long", [&] { numbers.reserve(numbers.max_size() + 1); }, "vector::reserve");
    expect_throw(
        "system error", [] { std::__throw_system_error(EINVAL); }, std::strerror(EINVAL));
    expect_throw(
        "logic error", [] { std::__throw_logic_error("a logic error"); }, "a logic error");
    // A text longer than the exception holds is cut, not written past it.
    std::string longer(4000, 'x');
    expect_throw(
        "long text", [&] { std::__throw_out_of_range_fmt("%s!", longer.c_str()); }, "xxxxxxxx");
    expect_throw(
        "allocation", [] { kept = new char[huge]; }, "", true);
    expect_throw(
        "bad_alloc helper", [] { std::__throw_bad_alloc(); }, "", true);
    try {
        std::__throw_out_of_range("rethrown");
    } catch (...) {
        try {
            throw;
        } catch (const std::exception &e) {
            expect(std::strcmp(e.what(), "rethrown") == 0, "rethrow", e.what());
        }
    }
    return failures == 0 ? 0 : 1;
}
