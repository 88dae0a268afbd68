// The one seam between device paths and the simulated router's root.
#include <cstdio>
#include <cstdlib>

#include "tqpath.hpp"
#include "tqutil.h"

extern "C" const char *tq_sysroot(void) {
    const char *root = std::getenv("TQ_SYSROOT");
    return root ? root : "";
}

extern "C" const char *tq_path(const char *path, char *out, size_t out_size) {
    if (out_size == 0) return out;
    std::snprintf(out, out_size, "%s", tq_root_path(path ? path : "").c_str());
    return out;
}
