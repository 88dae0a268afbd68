// Pure reader of /proc/net/dev for the tethering device list.
#ifndef API_ENDPOINTS_NETWORK_TETHERING_PARSE_HPP
#define API_ENDPOINTS_NETWORK_TETHERING_PARSE_HPP

#include <string>
#include <string_view>
#include <vector>

#include "tqtext.hpp"

namespace tethering {

// The candidate devices, as "awk -F':' '/usb*|<spare>/ {print $1}'|sed 's/ //g'" prints
// them: of every line that holds "us" (the pattern's "usb*") or the spare port's name, the
// text before its first ':' without blanks; empty results are kept as awk prints them.
inline std::vector<std::string> candidate_devices(std::string_view net_dev,
                                                  std::string_view spare) {
    std::vector<std::string> out;
    tq::for_each_line(net_dev, net_dev.size(), [&](std::string_view line) {
        if (line.find("us") == std::string_view::npos && line.find(spare) == std::string_view::npos)
            return;
        std::string name;
        for (char c : line.substr(0, line.find(':')))
            if (c != ' ') name.push_back(c);
        out.push_back(std::move(name));
    });
    return out;
}

}  // namespace tethering

#endif
