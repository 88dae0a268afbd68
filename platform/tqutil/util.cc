#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "internal.hpp"

namespace tq {

std::optional<std::string> read_file(const std::string &path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
    }
}

void copy_cut(std::string_view text, char *out, size_t out_size) {
    if (!out || out_size == 0) return;
    size_t n = text.size() < out_size - 1 ? text.size() : out_size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace tq
