// Finding orphaned instances of this program (separate so that tests can feed a
// directory laid out like /proc).
#ifndef API_CORE_STALE_HPP
#define API_CORE_STALE_HPP

#include <sys/types.h>

#include <string>
#include <vector>

namespace core {

// Parent process id from a /proc/<pid>/stat line, or -1.
long parent_of(const std::string &stat_line);
// Processes under proc_dir whose comm is exactly name and whose parent is 1, never self.
std::vector<pid_t> stale_instances(const std::string &proc_dir, const std::string &name,
                                   pid_t self);

}  // namespace core

#endif
