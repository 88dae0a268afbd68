// How often api started since the device booted, counted in /var/run (RAM): procd starts
// it again after every end without a word, so a crash loop shows only here.
#include <syslog.h>

#include <cstdlib>
#include <string>

#include "api/core/internal.hpp"
#include "tqio.hpp"
#include "tqpath.hpp"

namespace core {

unsigned note_start() {
    const std::string path = tq_root_path("/var/run/api.starts");
    unsigned starts = 1;
    if (const auto text = tq::read_file(path, 32))
        starts += static_cast<unsigned>(std::strtoul(text->c_str(), nullptr, 10));
    tq::replace_file(path, std::to_string(starts) + "\n", {0600, false, nullptr});
    if (starts > 1)
        syslog(LOG_WARNING, "[%5d] %s started again: %u starts since boot\n", 397, "tq-sdk>>",
               starts);
    return starts;
}

}  // namespace core
