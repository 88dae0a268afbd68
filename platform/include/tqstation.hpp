// The repeater's station interface, as every component names it.
#ifndef TQSTATION_HPP
#define TQSTATION_HPP

#include <strings.h>

#include <string>

#include "tquci.hpp"
#include "tqutil.h"

namespace tq {

// "wireless.sta.ifname" (at most 15 characters), else the driver's usual name for the
// model: "apcli0" on larch, "wlan-sta" elsewhere.
inline std::string station_ifname(const Uci &uci) {
    std::string name = uci.get("wireless.sta.ifname", 16);
    if (!name.empty()) return name;
    return strcasecmp(get_model_name(), "larch") == 0 ? "apcli0" : "wlan-sta";
}

}  // namespace tq

#endif
