// What both installers read from one expanded rule, converted as the packet filter's own
// interface converts it, so that the same text gives the same match on either.
#ifndef ACCESSCTL_RULE_HPP
#define ACCESSCTL_RULE_HPP

#include <array>
#include <cstdint>

#include "accessctl.h"

namespace accessctl {

enum class Chain { none, input, output, forward };

// INPUT with only an input interface, OUTPUT with only an output one, FORWARD with both.
Chain chain_of(const access_rule &rule);

// A chain's name in the "filter" table, fw4's base chain of its hook, and the chain of fw4's
// table that holds its access rules; all nullptr for none.
struct ChainNames {
    const char *iptables;
    const char *fw4;
    const char *rules;
};
const ChainNames &chain_names(Chain chain);

// Callers outside the loader may hand over fields that fill their whole width.
void terminate_fields(access_rule &rule);

// The six bytes scanned from the lower-cased text; bytes that do not scan stay zero.
std::array<std::uint8_t, 6> mac_bytes(const char *mac);

// An empty port is the whole range, a set one that port alone (atoi, cut to 16 bits).
struct PortRange {
    std::uint16_t low;
    std::uint16_t high;
};
PortRange port_range(const char *port);

// inet_addr's value (255.255.255.255 for text it cannot convert), network byte order;
// an empty mask is the host mask.
std::uint32_t address_value(const char *text);
std::uint32_t mask_value(const char *mask);

bool has_port(const access_rule &rule);

}  // namespace accessctl

#endif
