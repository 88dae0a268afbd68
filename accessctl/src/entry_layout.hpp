// Sizes of the pieces of one packet-filter entry, as this build target's headers lay them out.
#ifndef ACCESSCTL_ENTRY_LAYOUT_HPP
#define ACCESSCTL_ENTRY_LAYOUT_HPP

#include <cstddef>

#include <libiptc/libiptc.h>
#include <linux/netfilter/x_tables.h>
#include <linux/netfilter/xt_mac.h>
#include <linux/netfilter/xt_tcpudp.h>

namespace accessctl {

inline constexpr std::size_t kEntryHeaderSize = XT_ALIGN(sizeof(struct ipt_entry));
inline constexpr std::size_t kMatchHeaderSize = XT_ALIGN(sizeof(struct xt_entry_match));
inline constexpr std::size_t kMacMatchSize = kMatchHeaderSize + XT_ALIGN(sizeof(struct xt_mac_info));
inline constexpr std::size_t kPortMatchSize = kMatchHeaderSize + XT_ALIGN(sizeof(struct xt_tcp));
inline constexpr std::size_t kTargetSize =
    XT_ALIGN(sizeof(struct xt_entry_target)) + XT_ALIGN(sizeof(int));

// One port match size serves both protocols: the size is fixed before the name is chosen.
static_assert(XT_ALIGN(sizeof(struct xt_udp)) == XT_ALIGN(sizeof(struct xt_tcp)));

#if defined(__mips__) && defined(_MIPS_SZPTR) && _MIPS_SZPTR == 32
static_assert(kEntryHeaderSize == 112);
static_assert(kMacMatchSize == 48);
static_assert(kPortMatchSize == 48);
static_assert(kTargetSize == 40);
#endif

}  // namespace accessctl

#endif
