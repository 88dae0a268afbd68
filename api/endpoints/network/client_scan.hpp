// The client scans shared by the client list and the status page's client counts.
#ifndef API_ENDPOINTS_NETWORK_CLIENT_SCAN_HPP
#define API_ENDPOINTS_NETWORK_CLIENT_SCAN_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "api/core/core.h"

namespace clients API_LOCAL {

// Access-point interfaces from `iw dev` (never the repeater's station interface).
std::vector<std::string> wifi_interfaces();
// The same interfaces found in sysfs, without running iw.
std::vector<std::string> wifi_interfaces_of_sysfs();
// `brctl showmacs br-lan` as brctl would print it from the bridge's sysfs files.
std::string bridge_macs();
// Stations associated with one interface, from its `iw` station dump.
std::vector<std::string> stations_of(const std::string &ifname);
// Non-local addresses the bridge learnt on the port of the LAN device.
std::vector<std::string> wired_macs();
// Number of complete, learnt, not link-local br-lan entries of the ARP table.
std::size_t arp_client_count();
// Whether br-lan's ageing time reads exactly "180.00" (check_ageing_time_is_ok).
bool ageing_time_ok();

}  // namespace API_LOCAL

#endif
