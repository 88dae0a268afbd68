// C++ convenience over tq_path().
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

#endif
