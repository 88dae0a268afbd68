// C++ convenience over tq_path(): device paths under the simulated root, also inside
// shell command lines.
#ifndef TQPATH_HPP
#define TQPATH_HPP

#include <string>
#include <string_view>

#include "tqutil.h"

// TQ_SYSROOT followed by the device path.
inline std::string tq_root_path(std::string_view device_path) {
    std::string out(tq_sysroot());
    out.append(device_path);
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
                  c == '/' || c == '.' || c == '_' || c == '-';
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

}  // namespace tq

// tq_root_path() as one shell word, for command lines: a simulated root may hold blanks.
inline std::string tq_root_path_quoted(std::string_view device_path) {
    return tq::shell_quote(tq_root_path(device_path));
}

#endif
