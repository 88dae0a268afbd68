// One load of the access rules, kept in order until its installer applies it.
#include "load.hpp"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "installer.hpp"
#include "rule.hpp"

namespace accessctl {

namespace {

struct Load {
    Installer installer = Installer::none;
    std::vector<LoadEvent> events;
};

std::unique_ptr<Load> g_load;

}  // namespace

bool load_begin() {
    const Installer installer = choose_installer();
    if (installer == Installer::none) {
        const char *forced = std::getenv("TQ_ACCESSCTL_INSTALLER");
        std::printf("Error initializing: no %s installer in this build\n", forced ? forced : "");
        return false;
    }
    g_load = std::make_unique<Load>();
    g_load->installer = installer;
    return true;
}

void load_end() {
    std::unique_ptr<Load> load = std::move(g_load);
    if (!load) return;
    switch (load->installer) {
#if defined(TQ_ACCESSCTL_HAVE_LIBIPTC)
        case Installer::libiptc:
            iptc_finish(load->events);
            break;
#endif
#if defined(TQ_ACCESSCTL_HAVE_NFTABLES)
        case Installer::nftables:
            nft_finish(load->events);
            break;
#endif
        default:
            break;
    }
}

int load_rule(const access_rule &rule) {
    if (!g_load) return insert_access_ctrl(rule);
    access_rule copy = rule;
    terminate_fields(copy);
    g_load->events.push_back({LoadEvent::Kind::rule, {}, copy});
    return chain_of(copy) == Chain::none ? -1 : 0;
}

void load_print(const std::string &text) {
    if (g_load)
        g_load->events.push_back({LoadEvent::Kind::print, text, {}});
    else
        std::fputs(text.c_str(), stdout);
}

void load_warning(const std::string &text) {
    if (g_load)
        g_load->events.push_back({LoadEvent::Kind::warning, text, {}});
    else
        syslog(LOG_WARNING, "%s", text.c_str());
}

void emit(const LoadEvent &event) {
    switch (event.kind) {
        case LoadEvent::Kind::print:
            std::fputs(event.text.c_str(), stdout);
            break;
        case LoadEvent::Kind::warning:
            syslog(LOG_WARNING, "%s", event.text.c_str());
            break;
        case LoadEvent::Kind::rule:
            break;
    }
}

const char *zone_command() {
    const Installer installer = g_load ? g_load->installer : choose_installer();
    return installer == Installer::nftables ? "fw4" : "fw3";
}

}  // namespace accessctl
