// The requesting client, as the endpoints that act on its behalf see it.
#ifndef API_ENDPOINTS_COMMON_CLIENT_HPP
#define API_ENDPOINTS_COMMON_CLIENT_HPP

#include <json-c/json.h>

#include <string>

#include "api/endpoints/common/run.hpp"
#include "api/endpoints/network/client_parse.hpp"
#include "tqutil.h"

namespace endpoints {

// The client's MAC address from the ARP table; "" when it has no entry or its address is
// not a plain IPv4 address.
inline std::string client_mac(json_object *input) {
    auto arp = read_device_file("/proc/net/arp");
    return arp ? clients::arp_mac_of(*arp, gjson_get_string(input, "REMOTE_ADDR")) : "";
}

}  // namespace endpoints

#endif
