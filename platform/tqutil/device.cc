// Device texts from the factory information file.
//
// Format of /etc/tq/factory: one key=value per line; blank lines and lines starting with '#'
// are ignored, and so are unknown keys. White space around key and value is dropped.
// Keys: model, mac, wan, lan, ddns, service_code.
#include <strings.h>
#include <sys/stat.h>

#include <list>
#include <mutex>
#include <string>
#include <string_view>

#include "internal.hpp"
#include "tqedge.hpp"
#include "tqpath.hpp"
#include "tqtext.hpp"
#include "tqutil.h"

namespace {

struct Factory {
    std::string path;  // where it was read from (the root decides)
    bool readable = false;
    std::string model, mac, wan, lan, ddns, service_code;
};

// WAN and LAN devices of each model, for factory information that names none:
// - two separate Ethernet ports, cable sensed with ethtool on eth0: eth0 / eth1;
// - one Ethernet port behind a switch (swconfig), WAN and LAN as its VLANs: eth0.2 / eth0.1;
// - two Ethernet ports, both behind the switch (linden, spruce): eth1.2 / eth0.1;
// - larch (mt76x8, private wireless driver): eth0 is the WAN port and the LAN bridge holds
//   the access point ra0 alone in router mode.
struct ModelDevices {
    const char *model, *wan, *lan;
};
constexpr ModelDevices kModelDevices[] = {
    {"alder", "eth0", "eth1"},      {"birch", "eth0", "eth1"},      {"cedar", "eth0", "eth1"},
    {"dogwood", "eth0", "eth1"},    {"hazel", "eth0", "eth1"},      {"hemlock", "eth0", "eth1"},
    {"juniper", "eth0", "eth1"},    {"rowan", "eth0", "eth1"},      {"acacia", "eth0.2", "eth0.1"},
    {"ginkgo", "eth0.2", "eth0.1"}, {"poplar", "eth0.2", "eth0.1"}, {"maple", "eth0.2", "eth0.1"},
    {"linden", "eth1.2", "eth0.1"}, {"spruce", "eth1.2", "eth0.1"}, {"larch", "eth0", "ra0"},
};

void parse(std::string_view text, Factory &f) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = tq::trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = tq::trim(line.substr(0, eq)), value = tq::trim(line.substr(eq + 1));
        std::string *slot = key == "model"          ? &f.model
                            : key == "mac"          ? &f.mac
                            : key == "wan"          ? &f.wan
                            : key == "lan"          ? &f.lan
                            : key == "ddns"         ? &f.ddns
                            : key == "service_code" ? &f.service_code
                                                    : nullptr;
        if (slot) slot->assign(value);
    }
    for (const ModelDevices &m : kModelDevices) {
        if (strcasecmp(f.model.c_str(), m.model) != 0) continue;
        if (f.wan.empty()) f.wan = m.wan;
        if (f.lan.empty()) f.lan = m.lan;
        break;
    }
}

// Read once per root and kept for the life of the process: the texts handed out must stay
// valid, and workers read them without copying. Only tests use more than one root.
const Factory &factory() {
    static std::mutex lock;
    static std::list<Factory> loaded;
    static const Factory none;
    return tq::edge_hold(
        [&]() -> const Factory & {
            std::string path = tq_root_path("/etc/tq/factory");
            std::lock_guard<std::mutex> hold(lock);
            for (const Factory &f : loaded)
                if (f.path == path) return f;
            Factory f;
            f.path = path;
            if (auto text = tq::read_file(path)) {
                parse(*text, f);
                f.readable = !f.model.empty();
            }
            loaded.push_back(std::move(f));
            return loaded.back();
        },
        none);
}

}  // namespace

extern "C" const char *get_model_name(void) {
    return factory().model.c_str();
}
extern "C" const char *get_default_mac(void) {
    return factory().mac.c_str();
}
extern "C" const char *get_lan_name(void) {
    return factory().lan.c_str();
}
extern "C" const char *get_wan_name(void) {
    return factory().wan.c_str();
}
extern "C" const char *get_ddns_name(void) {
    return factory().ddns.c_str();
}
extern "C" const char *get_service_code(void) {
    return factory().service_code.c_str();
}

extern "C" int cmm_check_factory(void) {
    return factory().readable ? 0 : -1;
}

extern "C" int cmm_check_file_is_exist(const char *path) {
    if (!path || !*path) return 0;
    return tq::edge_hold(
        [&] {
            std::string full = path[0] == '/' ? tq_root_path(path) : std::string(path);
            struct stat st;
            return stat(full.c_str(), &st) == 0 ? 1 : 0;
        },
        0);
}
