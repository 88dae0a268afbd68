// The LAN restart after a new LAN address, by model.
#ifndef API_ENDPOINTS_ROUTER_LAN_RESTART_HPP
#define API_ENDPOINTS_ROUTER_LAN_RESTART_HPP

#include <string>
#include <string_view>

#include "tqpath.hpp"

namespace lan {

// Background command line; init scripts are named under the system root.
inline std::string restart_command(std::string_view model, std::string_view root) {
    // The root alone as one word, so that the rest of each path stays as on the device.
    std::string r = tq::shell_quote(root);
    if (model.substr(0, 5) == "maple")
        return "sleep 1;" + r + "/etc/init.d/network reload; " + r +
               "/etc/init.d/dnsmasq restart; ifup lan; " + "swconfig dev switch0 set phy_reset";
    if (model == "larch")
        return "sleep 1; " + r + "/etc/init.d/network restart; " + r + "/etc/init.d/dnsmasq reload";
    return "sleep 1; " + r + "/etc/init.d/network restart; " + r +
           "/etc/init.d/dnsmasq restart; ifup lan";
}

}  // namespace lan

#endif
