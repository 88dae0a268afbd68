// The LAN restart after a new LAN address, by model.
#ifndef API_ENDPOINTS_ROUTER_LAN_RESTART_HPP
#define API_ENDPOINTS_ROUTER_LAN_RESTART_HPP

#include <string_view>

namespace lan {

// The device's background command line (see endpoints::restart_in_background).
inline const char *restart_line(std::string_view model) {
    if (model.substr(0, 5) == "maple")
        return "sleep 1;/etc/init.d/network reload; /etc/init.d/dnsmasq restart; ifup lan; "
               "swconfig dev switch0 set phy_reset";
    if (model == "larch") return "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq reload";
    return "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart; ifup lan";
}

}  // namespace lan

#endif
