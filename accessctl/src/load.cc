// One load of the access rules, kept in order until its installer applies it.
#include "load.hpp"

#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "conntrack.hpp"
#include "installer.hpp"
#include "rule.hpp"

namespace accessctl {

namespace {

// Queues the rules and messages that arrive between load_begin and load_end, then hands the whole
// list to the installer picked at the start. With no load open, the same calls act at once: the
// rule is inserted, text goes to standard output or the system log. After its commit an installer
// comes back through finish_load, which may end the process.
struct Load {
    Installer installer = Installer::none;
    std::vector<LoadEvent> events;
};

std::unique_ptr<Load> g_load;

}  // namespace

bool load_begin() {
    std::string why;
    const Installer installer = choose_installer(why);
    if (installer == Installer::none) {
        std::printf("Error initializing: %s\n", why.c_str());
        return false;
    }
    // Created only once an installer is known; a load still open is replaced and its queued events
    // are dropped.
    g_load = std::make_unique<Load>();
    g_load->installer = installer;
    return true;
}

void load_end() {
    // Emptying g_load first makes a second call return at once, and keeps messages sent while the
    // installer runs out of the list it is reading.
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

int load_rule(const access_rule &rule, const char *section) {
    if (!g_load) return insert_access_ctrl(rule);
    access_rule copy = rule;
    terminate_fields(copy);
    g_load->events.push_back({LoadEvent::Kind::rule, section, copy});
    // A rule that fits no chain is queued all the same; the caller just learns of it here by -1.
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

namespace {

// i of "@access[i]", for the order of the messages.
unsigned long section_index(const std::string &section) {
    const std::size_t at = section.find('[');
    // strtoul stops at the bracket, so "@access[10]" gives 10 and sorts after "@access[2]", which
    // a text comparison would reverse.
    return at == std::string::npos ? 0 : std::strtoul(section.c_str() + at + 1, nullptr, 10);
}

}  // namespace

void report_refusals(std::vector<Refusal> refused) {
    if (refused.empty()) return;
    // A few at most: an insertion sort, stable, is all it takes.
    for (std::size_t i = 1; i < refused.size(); ++i)
        for (std::size_t j = i;
             j > 0 && section_index(refused[j].section) < section_index(refused[j - 1].section);
             --j)
            std::swap(refused[j], refused[j - 1]);
    for (const Refusal &r : refused) {
        std::printf("%s refused: %s\n", r.section.c_str(), r.why.c_str());
        syslog(LOG_WARNING, "%s refused: %s", r.section.c_str(), r.why.c_str());
    }
    // An error number of 0 becomes EINVAL, since exit(0) would read as success.
    std::exit(refused.front().error_number ? refused.front().error_number : EINVAL);
}

void finish_load(const std::vector<LoadEvent> &events, std::vector<Refusal> refused) {
    std::vector<const access_rule *> installed;
    for (const LoadEvent &event : events) {
        if (event.kind != LoadEvent::Kind::rule) continue;
        bool out = false;
        for (const Refusal &r : refused) out = out || r.section == event.text;
        // The pointers lead into events, which must outlive this list.
        if (!out) installed.push_back(&event.rule);
    }
    // Has to come before the report, which does not return once a section was refused.
    end_blocked_connections(installed);
    report_refusals(std::move(refused));
}

const char *zone_command() {
    const Installer installer = g_load ? g_load->installer : choose_installer();
    return installer == Installer::nftables ? "fw4" : "fw3";
}

}  // namespace accessctl
