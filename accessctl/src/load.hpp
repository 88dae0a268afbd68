// One load of the access rules: its entries go into one table handle with a single commit,
// and its messages wait for that commit so that a refused commit can be replayed entry by
// entry, giving exactly what one transaction per entry gives.
#ifndef ACCESSCTL_LOAD_HPP
#define ACCESSCTL_LOAD_HPP

#include <string>

#include "accessctl.h"

namespace accessctl {

void load_begin();
// Commits the load; when any packet-filter call of it failed, replays every rule of it through
// insert_access_ctrl in order (which may end the process as that function does).
void load_end();

// In a load: the rule joins it (an identical entry, also one of this load, is skipped).
// Outside one: insert_access_ctrl.
int load_rule(const access_rule &rule);

// Standard output and system-log warnings of the loader, in order with the rules.
void load_print(const std::string &text);
void load_warning(const std::string &text);

}  // namespace accessctl

#endif
