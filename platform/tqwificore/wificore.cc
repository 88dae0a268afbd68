// libtqwificore: the repeater manager's pause switch and what callers may learn about the
// router's own access points.
#include <fcntl.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tqedge.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqtext.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

// The repeater manager stays away from the station while this file exists. It is a switch,
// not a count: callers pause it for a scan or join and resume it afterwards, but also leave
// it paused for as long as the router is in access-point mode or the station is switched
// off, and resume it when router mode or the station comes back. A count would never
// return to zero after those one-sided calls.
constexpr const char *kPauseFile = "/var/run/tq_repeater_paused";

constexpr const char *kIfaceType = "wireless.@wifi-iface";

using tq::trim;

// A UCI section name that fits the library's 64-byte name fields.
bool valid_section_name(std::string_view name) {
    return name.size() <= 63 && tq::is_section_name(name);
}

// The radio's band as the web interface names it everywhere: its "band" option (newer
// files write it in lower case), else the channel rule: 15 and above is "5G", below is
// "2G", "auto" leaves it empty.
std::string radio_band(const tq::Uci &uci, const std::string &radio) {
    std::string band, channel;
    if (valid_section_name(radio)) {
        const std::string base = "wireless." + radio + ".";
        band = uci.get((base + "band").c_str(), 12);
        channel = uci.get((base + "channel").c_str(), 12);
    }
    if (!band.empty()) {
        for (char &c : band) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return band;
    }
    if (channel == "auto") return "";
    return std::atoi(channel.c_str()) >= 15 ? "5G" : "2G";
}

// OpenWrt's own naming when the section names no interface: the first interface of radioN
// is wlanN, the next ones wlanN-1, wlanN-2, ...; the private driver's are ra0, ra1, ...
std::string default_interface(const std::string &radio, int position) {
    int n = -1;
    if (radio.compare(0, 5, "radio") == 0 && radio.size() > 5 &&
        radio.find_first_not_of("0123456789", 5) == std::string::npos)
        n = std::atoi(radio.c_str() + 5);
    if (n < 0) return "ra" + std::to_string(position);
    std::string name = "wlan" + std::to_string(n);
    if (position > 0) name += "-" + std::to_string(position);
    return name;
}

using tq::JsonPtr;

JsonPtr ap_list() {
    JsonPtr list(json_object_new_array());
    if (!list) return list;
    tq::Uci uci;
    if (!uci) return list;
    // Access points seen so far on each radio (a handful of radios: a list to search).
    std::vector<std::pair<std::string, int>> per_radio;
    auto seen_on = [&per_radio](const std::string &radio) -> int & {
        for (auto &[name, n] : per_radio)
            if (name == radio) return n;
        return per_radio.emplace_back(radio, 0).second;
    };
    const int count = uci.section_count(kIfaceType);
    for (int i = 0; i < count; ++i) {
        if (uci.get_idx(kIfaceType, i, "mode", 10) != "ap") continue;
        const std::string radio = uci.get_idx(kIfaceType, i, "device", 16);
        const bool disabled = uci.get_idx(kIfaceType, i, "disabled", 10) == "1";
        std::string ifname = uci.get_idx(kIfaceType, i, "ifname", 16);
        if (ifname.empty()) ifname = default_interface(radio, seen_on(radio));
        if (!disabled) ++seen_on(radio);
        const bool radio_off = valid_section_name(radio) &&
                               uci.get(("wireless." + radio + ".disabled").c_str(), 10) == "1";

        JsonPtr ap(json_object_new_object());
        if (!ap) continue;
        // Only what a visitor may see: never "key", "password" or anything else of the
        // section.
        gjson_add_string(ap.get(), "ssid", uci.get_idx(kIfaceType, i, "ssid", 33).c_str());
        gjson_add_string(ap.get(), "band", radio_band(uci, radio).c_str());
        gjson_add_string(ap.get(), "encryption",
                         uci.get_idx(kIfaceType, i, "encryption", 32).c_str());
        gjson_add_boolean(ap.get(), "up",
                          !disabled && !radio_off && wifi_check_ap_is_ok(ifname.c_str()));
        gjson_array_add(list.get(), ap.release());
    }
    return list;
}

}  // namespace

extern "C" int repeater_mgmt_disable(void) {
    // Written beside and renamed over, so a reader sees the switch set or not, never a
    // file being written.
    return tq::edge_hold(
        [] { return tq::replace_file(tq_root_path(kPauseFile), "1\n", {0644}) ? 0 : -1; }, -1);
}

extern "C" int repeater_mgmt_enable(void) {
    return tq::edge_hold(
        [] {
            const std::string path = tq_root_path(kPauseFile);
            return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
        },
        -1);
}

extern "C" int repeater_mgmt_is_disabled(void) {
    return tq::edge_hold(
        [] {
            struct stat st;
            return ::stat(tq_root_path(kPauseFile).c_str(), &st) == 0 ? 1 : 0;
        },
        0);
}

extern "C" int wifi_check_ap_is_ok(const char *ifname) {
    if (!str_check_ifname_format(ifname)) return 0;
    return tq::edge_hold(
        [&] {
            const std::string path = tq_root_path("/sys/class/net/") + ifname + "/operstate";
            tq::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd) return 0;
            char buf[32];
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            fd.reset();
            if (n <= 0) return 0;
            return trim(std::string_view(buf, static_cast<size_t>(n))) == "up" ? 1 : 0;
        },
        0);
}

extern "C" int wifi_get_ap_info(struct json_object *input, struct json_object *output) {
    (void)input;
    tq::edge_hold(
        [&] {
            if (JsonPtr list = ap_list()) gjson_add_object(output, "aplist", list.release());
        },
        [] {});
    return 0;
}
