// Pure reader of the DHCP client's output for the access-point switch.
#ifndef API_ENDPOINTS_ROUTER_MODES_PARSE_HPP
#define API_ENDPOINTS_ROUTER_MODES_PARSE_HPP

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace modes {

struct Lease {
    std::string ip, netmask, gateway;
};

// The lease the setup script printed for interface wan: from the first "ifconfig <wan>"
// on, "ifconfig %s %s netmask %s", and from "default routers:" on, the gateway (each
// value at most 15 characters; the gateway "" when missing). Nothing when no address
// follows the interface.
inline std::optional<Lease> udhcpc_lease(std::string_view text, std::string_view wan) {
    std::string all(text);
    std::string key = "ifconfig " + std::string(wan);
    std::size_t at = all.find(key);
    if (at == std::string::npos) return std::nullopt;
    char ifname[16] = {}, ip[16] = {}, netmask[16] = {};
    if (std::sscanf(all.c_str() + at, "ifconfig %15s %15s netmask %15s", ifname, ip, netmask) < 2)
        return std::nullopt;
    Lease lease{ip, netmask, {}};
    std::size_t gw = all.find("default routers:");
    if (gw != std::string::npos) {
        char gateway[16] = {};
        if (std::sscanf(all.c_str() + gw, "default routers: %15s", gateway) == 1)
            lease.gateway = gateway;
    }
    return lease;
}

// The LAN port list with the WAN port added, or nothing when the list already holds the
// WAN name (as a substring, so an empty WAN name never adds anything).
inline std::optional<std::string> lan_with_wan(std::string_view lan, std::string_view wan) {
    if (lan.find(wan) != std::string_view::npos) return std::nullopt;
    std::string both = std::string(lan) + " " + std::string(wan);
    return both.substr(0, 39);
}

}  // namespace modes

#endif
