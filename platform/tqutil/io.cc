// The file reader of tqio.hpp, once for all the pieces.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "tqio.hpp"

extern "C" bool tq_read_file_into(std::string &text, const char *path, std::size_t max) {
    text.clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0 || text.size() >= max) break;
        text.append(buf, std::min(static_cast<std::size_t>(n), max - text.size()));
    }
    ::close(fd);
    return true;
}
