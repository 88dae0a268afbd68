// Small descriptor helpers shared by the libraries and api.
#ifndef TQIO_HPP
#define TQIO_HPP

#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

}  // namespace tq

#endif
