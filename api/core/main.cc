// api: the router's FastCGI responder, run as a service of its own: spawn-fcgi starts it with the
// listening socket on descriptor 0. It takes no arguments and reads no options.
#include <syslog.h>

#include "api/core/internal.hpp"
#include "api/endpoints/router/rollback.hpp"
#include "api/request/limits.hpp"
#include "tqutil.h"

int main() {
    kill_stale_instances();
    core::note_start();
    request::keep_little_memory();
    if (cmm_check_factory() != 0) {
        syslog(LOG_INFO, "Read factory info failed.\n");
        return -1;
    }
    api_custom_lib_mtime_init();
    api_dispatcher_init();
    api_custom_lib_init();
    fcgi_login_exceptions_init();
    rollback::resume();
    core::run_workers();
}
