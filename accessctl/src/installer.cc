// Which installer a load or a single rule goes to.
#include "installer.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rule.hpp"
#include "tqedge.hpp"
#include "tqpath.hpp"

namespace accessctl {

namespace {

#if defined(TQ_ACCESSCTL_HAVE_LIBIPTC)
constexpr bool kHaveLibiptc = true;
#else
constexpr bool kHaveLibiptc = false;
#endif
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
constexpr bool kHaveNftables = true;
#else
constexpr bool kHaveNftables = false;
#endif

// False for Installer::none whatever the build, so none can never pass as an available choice.
bool built(Installer installer) {
    return (installer == Installer::libiptc && kHaveLibiptc) ||
           (installer == Installer::nftables && kHaveNftables);
}

// The file test comes first, so a system with fw4 installed counts even while its table is not
// loaded. Any answer from nft_fw4_loaded() other than 1 counts as no.
bool runs_fw4() {
    if (access(tq_root_path("/sbin/fw4").c_str(), F_OK) == 0) return true;
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
    return nft_fw4_loaded() == 1;
#else
    return false;
#endif
}

// 0, or why nftables cannot serve this process (no netlink for the packet filter).
int nftables_unusable() {
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
    return nft_netlink_error();
#else
    return 0;
#endif
}

std::string no_netlink(int err) {
    return std::string("nftables: no netlink socket for the packet filter (") + std::strerror(err) +
           ")";
}

}  // namespace

const char *installer_name(Installer installer) {
    switch (installer) {
        case Installer::libiptc:
            return "libiptc";
        case Installer::nftables:
            return "nftables";
        case Installer::none:
            break;
    }
    return "none";
}

// Writes why only when it returns Installer::none; on success the caller's text stays as it was.
Installer choose_installer(std::string &why) {
    const char *forced = std::getenv("TQ_ACCESSCTL_INSTALLER");
    // An empty variable counts as unset.
    if (forced && forced[0]) {
        for (Installer i : {Installer::libiptc, Installer::nftables}) {
            if (std::string_view(forced) != installer_name(i)) continue;
            // Leaves the loop for the same message an unknown name gets: "nftables" in a build
            // with libiptc alone gives "no nftables installer in this build". A forced choice
            // never falls back to the other installer.
            if (!built(i)) break;
            if (i == Installer::nftables) {
                if (const int err = nftables_unusable()) {
                    why = no_netlink(err);
                    return Installer::none;
                }
            }
            return i;
        }
        why = std::string("no ") + forced + " installer in this build";
        return Installer::none;
    }
    if (!kHaveNftables) return Installer::libiptc;
    // Tested before runs_fw4(), so without netlink a build with both installers takes libiptc even
    // where /sbin/fw4 exists.
    if (const int err = nftables_unusable()) {
        if (kHaveLibiptc) return Installer::libiptc;
        why = no_netlink(err);
        return Installer::none;
    }
    if (!kHaveLibiptc) return Installer::nftables;
    return runs_fw4() ? Installer::nftables : Installer::libiptc;
}

Installer choose_installer() {
    std::string why;
    return choose_installer(why);
}

}  // namespace accessctl

using namespace accessctl;

// The cast passes the number through unchanged, so Installer's values have to match
// accessctl_installer_kind.
extern "C" ACCESSCTL_API int accessctl_installer(void) {
    return tq::edge_hold([] { return static_cast<int>(choose_installer()); },
                         ACCESSCTL_NO_INSTALLER);
}

extern "C" ACCESSCTL_API const char *accessctl_installer_error(void) {
    // Static so the returned pointer outlives the call, per thread so another thread's call cannot
    // change the text.
    static thread_local std::string why;
    return tq::edge_hold(
        [] {
            // Without this, a reason from an earlier call would still be reported once an
            // installer is available.
            why.clear();
            choose_installer(why);
            return why.c_str();
        },
        "out of memory");
}

extern "C" ACCESSCTL_API int accessctl_fw4_loaded(void) {
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
    return tq::edge_hold([] { return nft_fw4_loaded(); }, 0);
#else
    return -1;
#endif
}

extern "C" ACCESSCTL_API int insert_access_ctrl(struct access_rule rule) {
    return tq::edge_hold(
        [&] {
            // Changes only this function's copy of the rule. It has to precede the installers,
            // which read fields as C strings: an unterminated 16-byte src_ip would run on into
            // src_mask.
            terminate_fields(rule);
            // Chosen anew for each rule, so a changed environment variable or a newly loaded table
            // counts from the next call.
            switch (choose_installer()) {
#if defined(TQ_ACCESSCTL_HAVE_LIBIPTC)
                case Installer::libiptc:
                    return iptc_insert(rule);
#endif
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
                case Installer::nftables:
                    return nft_insert(rule);
#endif
                default:
                    break;
            }
            return -1;
        },
        [] {
            std::printf("malloc failure");
            return -1;
        });
}
