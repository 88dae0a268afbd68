// Network devices as sysfs shows them (/sys/class/net under the system root): read there
// instead of asking a tool that reads the same kernel state.
#ifndef API_ENDPOINTS_COMMON_NETDEV_HPP
#define API_ENDPOINTS_COMMON_NETDEV_HPP

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/endpoints/common/run.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"

namespace endpoints {

// Whether the kernel has a network device of that (fixed) name, up or down.
inline bool netdev_exists(const char *name) {
    return ::access(tq_root_path(std::string("/sys/class/net/") + name).c_str(), F_OK) == 0;
}

// The names in a sysfs directory, without "." and "..", in directory order.
inline std::vector<std::string> sysfs_names(const std::string &device_dir) {
    std::vector<std::string> out;
    tq::DirStream d(::opendir(tq_root_path(device_dir).c_str()));
    if (!d) return out;
    while (const dirent *e = ::readdir(d.get()))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.emplace_back(e->d_name);
    return out;
}

// A number file of sysfs ("9\n", "0x1\n"); -1 when it is missing or holds none.
inline long sysfs_number(const std::string &device_path) {
    auto text = read_device_file(device_path);
    if (!text || text->empty()) return -1;
    char *end = nullptr;
    long v = std::strtol(text->c_str(), &end, 0);
    return end == text->c_str() ? -1 : v;
}

struct WirelessNetdev {
    std::string name;
    long phy = -1;      // the wiphy's index
    long ifindex = -1;  // grows with every interface the kernel makes
};

inline bool operator==(const WirelessNetdev &a, const WirelessNetdev &b) {
    return a.name == b.name && a.phy == b.phy && a.ifindex == b.ifindex;
}

// Every network device of a wireless phy, in the order `iw dev` lists them: the kernel
// keeps its phys and each phy's interfaces newest first.
inline std::vector<WirelessNetdev> wireless_netdevs() {
    std::vector<WirelessNetdev> out;
    for (auto &name : sysfs_names("/sys/class/net")) {
        const std::string dir = "/sys/class/net/" + name;
        long phy = sysfs_number(dir + "/phy80211/index");
        if (phy < 0) continue;
        out.push_back({std::move(name), phy, sysfs_number(dir + "/ifindex")});
    }
    std::sort(out.begin(), out.end(), [](const WirelessNetdev &a, const WirelessNetdev &b) {
        if (a.phy != b.phy) return a.phy > b.phy;
        if (a.ifindex != b.ifindex) return a.ifindex > b.ifindex;
        return a.name < b.name;
    });
    return out;
}

}  // namespace endpoints

#endif
