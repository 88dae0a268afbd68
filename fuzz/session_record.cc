// A session file of arbitrary bytes read back, and restored through a cookie that names it.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "api/core/core.h"
#include "fuzz/fuzz_root.hpp"

namespace {

constexpr const char *kId = "0123456789abcdef01";

void check(bool ok) {
    if (!ok) std::abort();
}

bool ends_within(const char *text, size_t width) {
    return strnlen(text, width) < width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A record without its id is waited for on purpose (a writer may be busy): such files
    // would only slow the run.
    if (size == 0 || data[0] == 0) return 0;
    const auto &root = fuzz::root();
    const std::string device = std::string("/tmp/tq_session_") + kId;
    {
        std::ofstream f(root.string() + device, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    session_info rec;
    std::memset(&rec, 0x55, sizeof rec);
    check(session_read(&rec, device.c_str()) == 1);
    check(ends_within(rec.id, sizeof rec.id) && ends_within(rec.logged, sizeof rec.logged) &&
          ends_within(rec.token, sizeof rec.token));

    session_info restored{};
    check(session_restore(kId, &restored) == 0);
    check(ends_within(restored.id, sizeof restored.id));
    check(ends_within(restored.token, sizeof restored.token));
    return 0;
}
