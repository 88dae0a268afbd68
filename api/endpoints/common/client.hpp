// The requesting client, as the endpoints that act on its behalf see it.
#ifndef API_ENDPOINTS_COMMON_CLIENT_HPP
#define API_ENDPOINTS_COMMON_CLIENT_HPP

#include <json-c/json.h>

#include <string>

#include "api/endpoints/router/admin_util.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

namespace endpoints {

// The client's MAC address from the ARP table; "" when it has no entry or its address is
// not a plain IPv4 address (then no command runs).
inline std::string client_mac(json_object *input) {
    auto cmd = admin::arp_lookup_command(gjson_get_string(input, "REMOTE_ADDR"),
                                         tq_root_path("/proc/net/arp"));
    if (!cmd) return {};
    char mac[20] = {};
    getUciReturn(cmd->c_str(), mac, sizeof mac);
    return mac;
}

}  // namespace endpoints

#endif
