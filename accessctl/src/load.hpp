// One load of the access rules: its rules and messages are kept in order until the load
// ends, and the installer chosen when it began applies them as one transaction.
#ifndef ACCESSCTL_LOAD_HPP
#define ACCESSCTL_LOAD_HPP

#include <string>
#include <vector>

#include "accessctl.h"

namespace accessctl {

struct LoadEvent {
    enum class Kind { print, warning, rule } kind;
    std::string text;  // a rule: the section it came from ("@access[i]")
    access_rule rule{};
};

// A section the packet filter did not take, and why; its other rules stay out too. Every
// other section is installed.
struct Refusal {
    std::string section;
    std::string why;
    int error_number;
};

// The end of a load once its installer has committed: the connections of the clients its
// rules (those of sections not refused) block end, then the refusals are reported.
void finish_load(const std::vector<LoadEvent> &events, std::vector<Refusal> refused);

// After the load's messages: each refused section on standard output and in the system log,
// in the order of the sections, then the process ends with the first one's error number
// (none refused: it goes on).
void report_refusals(std::vector<Refusal> refused);

// false (with the reason on standard output) when no installer of this build serves the
// system firewall; there is then no load.
bool load_begin();
// Hands the load to its installer (which may end the process as insert_access_ctrl does).
void load_end();

// In a load: the rule joins it. Outside one: insert_access_ctrl.
int load_rule(const access_rule &rule, const char *section);

// Standard output and system-log warnings of the loader, in order with the rules.
void load_print(const std::string &text);
void load_warning(const std::string &text);

// A print or warning event written where it goes; rules are the installer's.
void emit(const LoadEvent &event);

// The command that lists a firewall zone's devices: that of the system firewall the load's
// installer (outside a load: the installer chosen now) serves.
const char *zone_command();

}  // namespace accessctl

#endif
