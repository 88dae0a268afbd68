// Waits until the system firewall has finished, then loads the access rules once.
#include <time.h>
#include <unistd.h>

#include <string>

#include "accessctl.h"
#include "tqpath.hpp"

namespace {

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// A short sleep between tests: on a single core, spinning would slow down the very firewall
// start being waited for.
void pause_briefly() {
    struct timespec ts = {0, 50 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

int main() {
    const std::string lock = tq_root_path("/var/run/fw3.lock");
    const std::string state = tq_root_path("/var/run/fw3.state");
    for (;;) {
        if (exists(lock)) {
            pause_briefly();
            continue;
        }
        if (exists(state)) break;
        pause_briefly();
    }
    tq_firewall_start();
    return 0;
}
