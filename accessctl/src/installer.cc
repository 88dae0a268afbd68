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

bool built(Installer installer) {
    return (installer == Installer::libiptc && kHaveLibiptc) ||
           (installer == Installer::nftables && kHaveNftables);
}

bool runs_fw4() {
    if (access(tq_root_path("/sbin/fw4").c_str(), F_OK) == 0) return true;
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
    return nft_fw4_loaded() == 1;
#else
    return false;
#endif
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

Installer choose_installer() {
    const char *forced = std::getenv("TQ_ACCESSCTL_INSTALLER");
    if (forced && forced[0]) {
        for (Installer i : {Installer::libiptc, Installer::nftables})
            if (std::string_view(forced) == installer_name(i))
                return built(i) ? i : Installer::none;
        return Installer::none;
    }
    if (!kHaveNftables) return Installer::libiptc;
    if (!kHaveLibiptc) return Installer::nftables;
    return runs_fw4() ? Installer::nftables : Installer::libiptc;
}

}  // namespace accessctl

using namespace accessctl;

extern "C" ACCESSCTL_API int accessctl_installer(void) {
    return tq::edge_hold([] { return static_cast<int>(choose_installer()); },
                         ACCESSCTL_NO_INSTALLER);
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
            terminate_fields(rule);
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
