/* The simulated router's syslog(3), preloaded (LD_PRELOAD) into api and everything it starts:
 * each message goes as one datagram, in the C library's format, to the root's socket
 * <TQ_SYSROOT>/var/run/syslog.sock (sim/syslog/receiver), never to the host's /dev/log.
 * Without TQ_SYSROOT, or while nobody receives, messages are dropped. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

/* Takes the place of the C library's syslog functions by exporting the same names. syslog and the
   two _chk forms end in vsyslog, which copies the settings kept under g_mu, builds the line in a
   stack buffer and passes it to send_line. Formatting and sending happen outside the lock, and a
   failed send is not reported to the caller. */
#define EXPORT __attribute__((visibility("default")))

static pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
static char g_ident[64];
static int g_option;
static int g_facility = LOG_USER;
/* One bit per priority, so 0xff lets all eight through; LOG_ERR (3) is bit 0x08. */
static int g_mask = 0xff;

static void send_line(const char *line, size_t len) {
    const char *root = getenv("TQ_SYSROOT");
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    /* A cut-off path would name a different socket, so a root too long for sun_path drops the
       message. With Linux's 108 bytes and the 20-character suffix, 87 characters of root still
       fit. */
    if (!root || root[0] != '/' ||
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s/var/run/syslog.sock", root) >=
            (int)sizeof addr.sun_path)
        return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sendto(fd, line, len, MSG_NOSIGNAL, (struct sockaddr *)&addr, sizeof addr);
    close(fd);
}

EXPORT void openlog(const char *ident, int option, int facility) {
    pthread_mutex_lock(&g_mu);
    snprintf(g_ident, sizeof g_ident, "%s", ident ? ident : "");
    g_option = option;
    /* Facility 0 keeps the one already set. */
    if (facility != 0) g_facility = facility & LOG_FACMASK;
    pthread_mutex_unlock(&g_mu);
}

EXPORT void closelog(void) {
    pthread_mutex_lock(&g_mu);
    /* An empty ident makes vsyslog use the program's short name; facility and mask outlive
       closelog. */
    g_ident[0] = '\0';
    g_option = 0;
    pthread_mutex_unlock(&g_mu);
}

EXPORT int setlogmask(int mask) {
    pthread_mutex_lock(&g_mu);
    int old = g_mask;
    /* A mask of 0 only asks for the current one. */
    if (mask != 0) g_mask = mask;
    pthread_mutex_unlock(&g_mu);
    return old;
}

EXPORT void vsyslog(int priority, const char *format, va_list ap) {
    const int saved = errno;
    int cancel_state;
    /* A worker may be cancelled at any cancellation point; none may leave a half-sent line. */
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    char ident[64];
    int option, facility, mask;
    pthread_mutex_lock(&g_mu);
    memcpy(ident, g_ident, sizeof ident);
    option = g_option;
    facility = g_facility;
    mask = g_mask;
    pthread_mutex_unlock(&g_mu);
    if (mask & LOG_MASK(LOG_PRI(priority))) {
        /* A priority without facility bits takes the default: LOG_ERR (3) with LOG_USER (8) is
           sent as <11>. */
        if ((priority & LOG_FACMASK) == 0) priority |= facility;
        char stamp[32];
        time_t now = time(NULL);
        struct tm tm;
        strftime(stamp, sizeof stamp, "%h %e %T", localtime_r(&now, &tm));
        char line[2048];
        int n = snprintf(line, sizeof line, "<%d>%s %s", priority, stamp,
                         ident[0] ? ident : program_invocation_short_name);
        /* snprintf returns the length it wanted, not what it wrote, so n can pass the buffer's
           end. Without the size check, the subtraction would wrap to a huge size. */
        if (n > 0 && (option & LOG_PID) && (size_t)n < sizeof line)
            n += snprintf(line + n, sizeof line - (size_t)n, "[%d]", (int)getpid());
        if (n > 0 && (size_t)n < sizeof line)
            n += snprintf(line + n, sizeof line - (size_t)n, ": ");
        if (n > 0 && (size_t)n < sizeof line) {
            errno = saved; /* for %m */
            n += vsnprintf(line + n, sizeof line - (size_t)n, format, ap);
            /* A message that was cut fills 2047 bytes; the terminating null is not sent. */
            if ((size_t)n >= sizeof line) n = (int)sizeof line - 1;
            send_line(line, (size_t)n);
            if (option & LOG_PERROR) dprintf(STDERR_FILENO, "%s\n", line);
        }
    }
    pthread_setcancelstate(cancel_state, NULL);
    errno = saved;
}

EXPORT void syslog(int priority, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

/* The fortified forms that glibc's headers turn calls into. */
EXPORT void __vsyslog_chk(int priority, int flag, const char *format, va_list ap);
EXPORT void __vsyslog_chk(int priority, int flag, const char *format, va_list ap) {
    (void)flag;
    vsyslog(priority, format, ap);
}

EXPORT void __syslog_chk(int priority, int flag, const char *format, ...);
EXPORT void __syslog_chk(int priority, int flag, const char *format, ...) {
    (void)flag;
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}
