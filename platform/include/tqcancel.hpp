// Holds off thread cancellation for a scope.
#ifndef TQCANCEL_HPP
#define TQCANCEL_HPP

#include <pthread.h>

namespace tq {

// The service core cancels hung workers (deferred). A cancel that acts while a child, a
// descriptor or a lock is in hand would leave it behind, and one that acts inside a
// destructor ends the process on glibc; such sections hold it off until they are done.
class CancelGuard {
  public:
    CancelGuard() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
    CancelGuard(const CancelGuard &) = delete;
    CancelGuard &operator=(const CancelGuard &) = delete;
    ~CancelGuard() {
        int ignored;
        pthread_setcancelstate(old_, &ignored);
    }

  private:
    int old_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace tq

#endif
