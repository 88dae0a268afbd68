// Small descriptor helpers shared by the libraries and api.
#ifndef TQIO_HPP
#define TQIO_HPP

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

namespace tq {

// Writes all n bytes (retrying short writes and EINTR); false on an error.
inline bool write_all(int fd, const void *data, std::size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Whole content of a file (host path), at most max bytes of it; nothing when it cannot be
// opened or read.
inline std::optional<std::string> read_file(const std::string &path,
                                            std::size_t max = static_cast<std::size_t>(-1)) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0 || text.size() >= max) break;
        text.append(buf, std::min(static_cast<std::size_t>(n), max - text.size()));
    }
    ::close(fd);
    return text;
}

}  // namespace tq

#endif
