// Small descriptor helpers shared by the libraries and api.
#ifndef TQIO_HPP
#define TQIO_HPP

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Out of line in libtqutil (C linkage, for a short exported name), one copy for all the
// pieces: read_file() into text; false when the file cannot be opened or read.
extern "C" __attribute__((visibility("default"))) bool tq_read_file_into(std::string &text,
                                                                         const char *path,
                                                                         std::size_t max);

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
    std::string text;
    if (!tq_read_file_into(text, path.c_str(), max)) return std::nullopt;
    return text;
}

struct ReplaceOptions {
    mode_t mode = 0644;    // of the new file
    bool durable = false;  // fsync the file and its directory (files that must survive a power cut)
    const char *temp_name = nullptr;  // temporary name before "XXXXXX" (default: path + ".")
};

// Replaces the file at path (host path) with data: written to a temporary file beside it,
// given its mode, then renamed over, so that a reader sees the old or the new file, never a
// half-written one. False (and no temporary file left) on any failure.
inline bool replace_file(const std::string &path, std::string_view data,
                         const ReplaceOptions &opt = {}) {
    std::string temp;
    if (opt.temp_name) {
        temp = opt.temp_name;
    } else {
        temp = path;
        temp += '.';
    }
    temp += "XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, opt.mode) == 0 && write_all(fd, data.data(), data.size());
    if (ok && opt.durable) ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (opt.durable) {
        std::string dir = path.substr(0, path.find_last_of('/') + 1);
        if (dir.empty()) dir = ".";
        int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    return true;
}

}  // namespace tq

#endif
