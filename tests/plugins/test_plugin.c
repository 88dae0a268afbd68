/* Test plug-ins: one variant per TQ_PLUGIN_* definition, each a table of entries. */
#include <json-c/json.h>
#include <pthread.h>
#include <stddef.h>
#include <time.h>

#include "tqapi_plugin.h"

__attribute__((unused)) static int answer(struct json_object *out, const char *from) {
    json_object_object_add(out, "from", json_object_new_string(from));
    return 0;
}

/* Burns processor time, passing a cancellation point now and then, until cancelled
 * (or, should the watchdog never come, for at most a minute of wall time). */
__attribute__((unused)) static int burn(struct json_object *in, struct json_object *out) {
    (void)in;
    time_t end = time(NULL) + 60;
    volatile unsigned long sink = 0;
    while (time(NULL) < end) {
        for (unsigned long i = 0; i < 2000000; ++i) sink += i;
        pthread_testcancel();
    }
    (void)sink;
    return answer(out, "burn survived");
}

#define HANDLER(fn, text)                                            \
    static int fn(struct json_object *in, struct json_object *out) { \
        (void)in;                                                    \
        return answer(out, text);                                    \
    }

#if defined(TQ_PLUGIN_A)
HANDLER(from_a, "a")
HANDLER(dup_first, "dup-first")
HANDLER(dup_second, "dup-second")
HANDLER(hijack, "plugin")
HANDLER(ping, "ping")

/* The whole input object, to show what a handler receives. */
static int echo(struct json_object *in, struct json_object *out) {
    json_object_object_add(out, "input", json_object_get(in));
    return 0;
}

/* Uses 96 KiB of its worker's stack (the device's musl gives a thread 128 KiB), then
 * answers through json-c. */
static int stack_hungry(struct json_object *in, struct json_object *out) {
    volatile char block[96 * 1024];
    for (size_t i = 0; i < sizeof block; i += 256) block[i] = (char)(i >> 8);
    (void)in;
    return answer(out, block[5 * 256] == 5 ? "stack" : "stack?");
}

#define PATH63 "/test/long/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
static struct api_entity entities[] = {
    {"/test/dup", "get", dup_first},
    {"/test/dup", "get", dup_second},
    {"/test/a", "get", from_a},
    {"/test/shared", "get", from_a},
    {"/test/echo", "get|post", echo},
    {"/custom/getcustomapiinfo", "get", hijack},
    {"/firmware/upload", "post", hijack},
    {"/dns/get", "get", hijack},
    {PATH63, "get", from_a},
    {PATH63 "b", "get", from_a},
    {"/test/method15", "get|post|put|de", from_a},
    {"/test/method16", "get|post|put|del", from_a},
    {"/test/nohandler", "get", NULL},
    {"/test/modem/burn", "get", burn},
    {"/test/modem/ping", "get", ping},
    {"/test/stack", "get|post", stack_hungry},
};
#define PACKAGE "pkg-a"
#elif defined(TQ_PLUGIN_B)
HANDLER(from_b, "b")
static struct api_entity entities[] = {
    {"/test/shared", "get", from_b},
    {"/test/b", "get", from_b},
};
#define PACKAGE "pkg-b"
#elif defined(TQ_PLUGIN_LATE)
HANDLER(late, "late")
static struct api_entity entities[] = {{"/test/late", "get", late}};
#define PACKAGE "pkg-late"
#elif defined(TQ_PLUGIN_ZERO)
HANDLER(zero, "zero")
static struct api_entity entities[] = {{"/test/zero", "get", zero}};
#define COUNT 0
#define PACKAGE "pkg-zero"
#elif defined(TQ_PLUGIN_NEGATIVE)
HANDLER(negative, "negative")
static struct api_entity entities[] = {{"/test/negative", "get", negative}};
#define COUNT (-1)
#define PACKAGE "pkg-negative"
#elif defined(TQ_PLUGIN_NOPKG)
HANDLER(nopkg, "nopkg")
static struct api_entity entities[] = {{"/test/nopkg", "get", nopkg}};
#elif defined(TQ_PLUGIN_SDK)
HANDLER(sdk, "sdk")
static struct api_entity entities[] = {{"/test/sdk", "get", sdk}};
#define PACKAGE "tqsdk"
#elif defined(TQ_PLUGIN_CTOR)
HANDLER(ctor, "ctor")
/* Library set-up that passes a cancellation point, as one that logs or reads a file. */
__attribute__((constructor)) static void set_up(void) {
    pthread_testcancel();
}
static struct api_entity entities[] = {{"/test/ctor", "get", ctor}};
#define PACKAGE "pkg-ctor"
#elif defined(TQ_PLUGIN_NOUNWIND)
/* Built without unwind tables or exceptions, as C plug-ins for the target often are: a
 * cancellation cannot unwind through these frames. */
HANDLER(ping, "ping")
static struct api_entity entities[] = {
    {"/test/nounwind/modem/burn", "get", burn},
    {"/test/nounwind/modem/ping", "get", ping},
};
#define PACKAGE "pkg-nounwind"
#elif defined(TQ_PLUGIN_PKGONLY)
#define PACKAGE "pkg-only"
#define NO_ENTITIES
#endif

#ifndef NO_ENTITIES
#ifndef COUNT
#define COUNT ((int)(sizeof entities / sizeof entities[0]))
#endif
struct api_entity *get_api_entity(int *count) {
    *count = COUNT;
    return entities;
}
#endif

#ifdef PACKAGE
const char *get_package_name(void) {
    return PACKAGE;
}
#endif
