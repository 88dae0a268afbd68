// C++ convenience over tq_path(): device paths under the simulated root, also inside
// shell command lines.
#ifndef TQPATH_HPP
#define TQPATH_HPP

#include <cstring>
#include <string>
#include <string_view>

#include "tqio.hpp"
#include "tqutil.h"

namespace tq {

// An absolute device path with its "." and ".." steps resolved as the device would,
// ".." of "/" staying "/"; a trailing "/" is kept. Paths without such steps, and
// relative ones, come back unchanged.
inline std::string confine_device_path(std::string_view path) {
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

}  // namespace tq

// TQ_SYSROOT followed by the device path. Under a simulated root the path is resolved
// first, so that ".." never leads out of the root; a relative path is taken from the
// device's root there ("" stays ""). On the device every path is used as given.
inline std::string tq_root_path(std::string_view device_path) {
    std::string out(tq_sysroot());
    if (out.empty())
        out.append(device_path);
    else if (!device_path.empty() && device_path.front() != '/')
        out.append(tq::confine_device_path("/" + std::string(device_path)));
    else
        out.append(tq::confine_device_path(device_path));
    return out;
}

namespace tq {

// The text as one shell word: unchanged when it holds only characters the shell leaves
// alone (every device path on the device itself, and the empty root there), else in
// single quotes.
inline std::string shell_quote(std::string_view text) {
    bool plain = true;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  (c != '\0' && std::strchr("/._-:%@+,=", c) != nullptr);
        if (!ok) plain = false;
    }
    if (plain) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Whether the process of /proc/<pid> (proc_dir) belongs to this system: on the device
// every process does; under a simulated root only those started under it (TQ_SYSROOT in
// their environment), so that nothing of the host or of another root is counted or stopped.
inline bool process_under_root(const std::string &proc_dir) {
    const char *root = tq_sysroot();
    if (!root || !*root) return true;
    auto env = read_file(proc_dir + "/environ", 1 << 16);
    if (!env) return false;
    const std::string mark = std::string("TQ_SYSROOT=") + root;
    for (std::size_t pos = 0; pos < env->size();) {
        std::size_t end = env->find('\0', pos);
        if (end == std::string::npos) end = env->size();
        if (env->compare(pos, end - pos, mark) == 0) return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace tq

// tq_root_path() as one shell word, for command lines: a simulated root may hold blanks.
inline std::string tq_root_path_quoted(std::string_view device_path) {
    return tq::shell_quote(tq_root_path(device_path));
}

#endif
