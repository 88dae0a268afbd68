// The handler std::terminate calls by default. The runtime's own names the exception
// through its demangler, which would take about 50 KB of libtqutil (the C++ runtime is
// linked into it); this one only says that it happened, on the standard error (the system
// log), and aborts as the runtime's does.
#include <unistd.h>
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler();
void __verbose_terminate_handler() {
    static const char message[] = "terminate called after an uncaught exception\n";
    ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
    (void)n;
    std::abort();
}
}  // namespace __gnu_cxx
