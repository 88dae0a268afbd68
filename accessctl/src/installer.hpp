// The seam between the loader and the packet filter: which installer serves the system
// firewall, and what each offers.
#ifndef ACCESSCTL_INSTALLER_HPP
#define ACCESSCTL_INSTALLER_HPP

#include <string>
#include <vector>

#include "accessctl.h"
#include "load.hpp"

namespace accessctl {

enum class Installer {
    none = ACCESSCTL_NO_INSTALLER,
    libiptc = ACCESSCTL_LIBIPTC,
    nftables = ACCESSCTL_NFTABLES,
};

// TQ_ACCESSCTL_INSTALLER ("libiptc" or "nftables") when set, whether or not this build has
// it (none when not); otherwise the only one built, or with both: nftables where the root
// has /sbin/fw4 or an "inet fw4" table is loaded, libiptc elsewhere.
Installer choose_installer();
// The same, and when it is none, why (for the messages).
Installer choose_installer(std::string &why);
// The name the override and the messages use.
const char *installer_name(Installer installer);

// Each installer built in (TQ_ACCESSCTL_HAVE_LIBIPTC, TQ_ACCESSCTL_HAVE_NFTABLES): one rule in
// a transaction of its own (insert_access_ctrl), and a whole load in one, with the load's
// messages written in order.
int iptc_insert(const access_rule &rule);
void iptc_finish(const std::vector<LoadEvent> &events);
int nft_insert(const access_rule &rule);
void nft_finish(const std::vector<LoadEvent> &events);
// 1 when the "inet fw4" table is loaded, 0 when not (or nftables cannot be asked).
int nft_fw4_loaded();
// 0 when this process can open the packet filter's netlink socket, else the error number:
// libnftables ends the process (exit 3) where it cannot, so it is asked first.
int nft_netlink_error();

}  // namespace accessctl

#endif
