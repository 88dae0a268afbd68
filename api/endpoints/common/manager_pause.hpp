// The repeater manager rests while a request scans, joins or restarts the interfaces.
// Such requests overlap (a join lets go of the writer lock while it waits): the manager
// resumes when the last of them ends, not when the first does.
#ifndef API_ENDPOINTS_COMMON_MANAGER_PAUSE_HPP
#define API_ENDPOINTS_COMMON_MANAGER_PAUSE_HPP

#include <mutex>

#include "tqwificore.h"

namespace endpoints {

class ManagerPause {
  public:
    ManagerPause() {
        std::lock_guard<std::mutex> hold(lock());  // a leaf lock
        if (count()++ == 0) repeater_mgmt_disable();
    }
    ~ManagerPause() {
        std::lock_guard<std::mutex> hold(lock());
        if (--count() == 0) repeater_mgmt_enable();
    }
    ManagerPause(const ManagerPause &) = delete;
    ManagerPause &operator=(const ManagerPause &) = delete;

  private:
    static std::mutex &lock() {
        static std::mutex m;
        return m;
    }
    static int &count() {
        static int n = 0;
        return n;
    }
};

}  // namespace endpoints

#endif
