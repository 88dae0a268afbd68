// Waits until the system firewall has finished, then loads the access rules once.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "accessctl.h"
#include "tqowner.hpp"
#include "tqpath.hpp"

namespace {

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Exit statuses of its own; a load's own failure ends the process with an error number.
constexpr int kNoInstaller = 1;
constexpr int kFirewallDown = 1;

// At most 120 s of the pauses below.
constexpr int kMaxTries = 120 * 20;

// A short sleep between tests: on a single core, spinning would slow down the very firewall
// start being waited for.
void pause_briefly() {
    struct timespec ts = {0, 50 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// fw3 is up once its lock file is gone and its state file is there.
bool fw3_up() {
    static const std::string lock = tq_root_path("/var/run/fw3.lock");
    static const std::string state = tq_root_path("/var/run/fw3.state");
    return !exists(lock) && exists(state);
}

// fw4 holds its lock file (which stays) locked while it loads and while it runs its script
// includes, this program's among them; "fw4 zone" takes it too, so it is only tested here.
bool fw4_lock_free() {
    static const std::string lock = tq_root_path("/var/run/fw4.lock");
    tq::UniqueFd fd(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return true;
    if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return false;
    flock(fd.get(), LOCK_UN);
    return true;
}

// fw4 is up once its lock is free and its table is loaded.
bool fw4_up() {
    return fw4_lock_free() && accessctl_fw4_loaded() == 1;
}

}  // namespace

int main() {
    bool (*up)() = nullptr;
    switch (accessctl_installer()) {
        case ACCESSCTL_LIBIPTC:
            up = fw3_up;
            break;
        case ACCESSCTL_NFTABLES:
            up = fw4_up;
            break;
        default:
            std::printf("aclboot: no installer for this system firewall in libaccessctl: %s\n",
                        accessctl_installer_error());
            return kNoInstaller;
    }
    // Every firewall reload starts this program again: one whose firewall never comes up
    // (its start failed) gives up instead of polling for ever beside the next ones.
    for (int tries = 0; !up(); ++tries) {
        if (tries == kMaxTries) {
            std::printf("aclboot: the system firewall did not come up in %d s\n", kMaxTries / 20);
            return kFirewallDown;
        }
        pause_briefly();
    }
    tq_firewall_start();
    return 0;
}
