// The LAN restart after a new LAN address, by model.
#ifndef API_ENDPOINTS_ROUTER_LAN_RESTART_HPP
#define API_ENDPOINTS_ROUTER_LAN_RESTART_HPP

#include <string>
#include <string_view>

namespace lan {

// The root prefix as shell text: unchanged when it holds only safe characters (always so
// on the device, where it is empty), else in single quotes.
inline std::string shell_root(std::string_view root) {
    bool plain = true;
    for (char c : root) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '/' || c == '.' || c == '_' || c == '-';
        if (!ok) plain = false;
    }
    if (plain) return std::string(root);
    std::string out = "'";
    for (char c : root) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Background command line; init scripts are named under the system root.
inline std::string restart_command(std::string_view model, std::string_view root) {
    std::string r = shell_root(root);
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
