// What the inline containers and strings call when they throw. The runtime's own versions
// throw std::length_error, std::out_of_range and std::system_error, whose classes carry
// reference-counted strings, error categories and a formatter of their own: about 8 KB of
// libtqutil (the C++ runtime is linked into it). Nothing here catches those types, only
// std::bad_alloc, std::exception (for what(), which goes to the log) and everything, so
// these throw one small std::exception with the same text instead.
#include <bits/functexcept.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace {

class Failure final : public std::exception {
  public:
    explicit Failure(const char *text) { std::snprintf(text_, sizeof text_, "%s", text); }
    Failure(const char *format, va_list args) { std::vsnprintf(text_, sizeof text_, format, args); }
    const char *what() const noexcept override { return text_; }

  private:
    char text_[160];
};

}  // namespace

// Exported: clang, unlike GCC, gives these definitions the library's hidden default.
#pragma GCC visibility push(default)
namespace std {

void __throw_bad_alloc() {
    throw bad_alloc();
}

void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}

void __throw_logic_error(const char *text) {
    throw Failure(text);
}

void __throw_length_error(const char *text) {
    throw Failure(text);
}

void __throw_out_of_range(const char *text) {
    throw Failure(text);
}

void __throw_out_of_range_fmt(const char *format, ...) {
    va_list args;
    va_start(args, format);
    Failure failure(format, args);
    va_end(args);
    throw failure;
}

void __throw_system_error(int error) {
    throw Failure(std::strerror(error));
}

}  // namespace std
#pragma GCC visibility pop
