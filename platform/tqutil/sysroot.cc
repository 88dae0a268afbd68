// The one seam between device paths and the simulated router's root.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tqpath.hpp"
#include "tqutil.h"

namespace {

// An absolute device path with its "." and ".." steps resolved as the device would,
// ".." of "/" staying "/"; a trailing "/" is kept. Paths without such steps, and
// relative ones, come back unchanged.
std::string confine_device_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    bool has_dots = false;
    for (size_t i = 0; i < path.size() && !has_dots; ++i)
        if (path[i] == '.' && (i == 0 || path[i - 1] == '/')) {
            size_t end = path.find('/', i);
            std::string_view step = path.substr(i, end == std::string_view::npos ? end : end - i);
            has_dots = step == "." || step == "..";
        }
    if (!has_dots) return std::string(path);
    std::string out;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t start = path.find_first_not_of('/', pos);
        if (start == std::string_view::npos) break;
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view step = path.substr(start, end - start);
        if (step == "..") {
            size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (step != ".") {
            out += '/';
            out.append(step);
        }
        pos = end;
    }
    if (out.empty() || path.back() == '/') out += '/';
    return out;
}

}  // namespace

extern "C" const char *tq_sysroot(void) {
    const char *root = std::getenv("TQ_SYSROOT");
    return root ? root : "";
}

extern "C" void tq_root_path_into(std::string &out, const char *path, size_t len) {
    const std::string_view device_path(path, len);
    out.assign(tq_sysroot());
    if (out.empty())
        out.append(device_path);
    else if (!device_path.empty() && device_path.front() != '/')
        out.append(confine_device_path("/" + std::string(device_path)));
    else
        out.append(confine_device_path(device_path));
}

extern "C" const char *tq_path(const char *path, char *out, size_t out_size) {
    if (out_size == 0) return out;
    std::snprintf(out, out_size, "%s", tq_root_path(path ? path : "").c_str());
    return out;
}
