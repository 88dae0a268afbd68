// Sizes of the pieces of one packet-filter entry, as this build target's headers lay them out.
#ifndef ACCESSCTL_ENTRY_LAYOUT_HPP
#define ACCESSCTL_ENTRY_LAYOUT_HPP

#include <cstddef>

#include <libiptc/libiptc.h>
#include <linux/netfilter/x_tables.h>
#include <linux/netfilter/xt_mac.h>
#include <linux/netfilter/xt_tcpudp.h>

namespace accessctl {

// XT_ALIGN as a constant expression; some kernel header versions spell it with a bare typeof
// that C++ does not know.
constexpr std::size_t xt_align(std::size_t size) {
    constexpr std::size_t a = alignof(struct _xt_align);
    return (size + a - 1) & ~(a - 1);
}

inline constexpr std::size_t kEntryHeaderSize = xt_align(sizeof(struct ipt_entry));
inline constexpr std::size_t kMatchHeaderSize = xt_align(sizeof(struct xt_entry_match));
inline constexpr std::size_t kMacMatchSize =
    kMatchHeaderSize + xt_align(sizeof(struct xt_mac_info));
inline constexpr std::size_t kPortMatchSize = kMatchHeaderSize + xt_align(sizeof(struct xt_tcp));
inline constexpr std::size_t kTargetSize =
    xt_align(sizeof(struct xt_entry_target)) + xt_align(sizeof(int));

// One port match size serves both protocols: the size is fixed before the name is chosen.
static_assert(xt_align(sizeof(struct xt_udp)) == xt_align(sizeof(struct xt_tcp)));

#if defined(__mips__) && defined(_MIPS_SZPTR) && _MIPS_SZPTR == 32
static_assert(kEntryHeaderSize == 112);
static_assert(kMacMatchSize == 48);
static_assert(kPortMatchSize == 48);
static_assert(kTargetSize == 40);
#endif

}  // namespace accessctl

#endif
