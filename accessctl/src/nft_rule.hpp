// One expanded rule as a statement of an nftables chain: the same packets as the libiptc
// entry of that rule, with MAC, interface and port matches for IPv4 and IPv6 alike.
#ifndef ACCESSCTL_NFT_RULE_HPP
#define ACCESSCTL_NFT_RULE_HPP

#include <string>

#include "accessctl.h"
#include "rule.hpp"

namespace accessctl {

struct NftRule {
    Chain chain = Chain::none;  // none: the rule is discarded, as libiptc discards it
    std::string text;           // e.g. iifname "br-lan" ether saddr 00:11:22:33:44:55 drop
    std::string refusal;        // set instead of text when nftables cannot express the rule
};

NftRule nft_rule(const access_rule &rule);

}  // namespace accessctl

#endif
