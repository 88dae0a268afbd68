// Small pieces the libtqutil sources share.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "internal.hpp"

namespace tq {

void copy_cut(std::string_view text, char *out, size_t out_size) {
    if (!out || out_size == 0) return;
    size_t n = text.size() < out_size - 1 ? text.size() : out_size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace tq
