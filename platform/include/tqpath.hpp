// C++ convenience over tq_path(): device paths under the simulated root, also inside
// shell command lines.
#ifndef TQPATH_HPP
#define TQPATH_HPP

#include <cstring>
#include <string>
#include <string_view>

#include "tqio.hpp"
#include "tqutil.h"

// TQ_SYSROOT followed by the device path. Under a simulated root the path is resolved
// first, so that ".." never leads out of the root; a relative path is taken from the
// device's root there ("" stays ""). On the device every path is used as given.
// Out of line in libtqutil (C linkage, for a short exported name), one copy for all the
// pieces; it throws std::bad_alloc as the string does.
extern "C" __attribute__((visibility("default"))) void tq_root_path_into(std::string &out,
                                                                         const char *path,
                                                                         size_t len);

inline std::string tq_root_path(std::string_view device_path) {
    std::string out;
    tq_root_path_into(out, device_path.data(), device_path.size());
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
