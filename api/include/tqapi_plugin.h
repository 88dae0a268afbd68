/* The plug-in interface of api. A plug-in is a shared library in API_PLUGIN_DIR whose name
 * ends in ".so" (and does not begin with "libtqsdk.so"); api loads it at start and again
 * whenever the directory changes. It exports get_api_entity and, optionally,
 * get_package_name. A handler has the built-in handlers' contract: it gets the request's
 * input object (every parameter as a string member) and an empty output object, fills the
 * output and returns the answer's "code" (0 success, negative a failure with "msg").
 * Handlers run on eight worker threads at once, each with the stack a thread gets by
 * default (on the device's musl 128 KiB, api's frames included).
 * api loads a plug-in from a private copy (a nameless file in /tmp, opened as
 * /proc/self/fd/N), made again when the plug-in's file changed: a plug-in replaced or
 * rewritten in place is served with its new code after the reload, also on musl, whose
 * dlclose unloads nothing (there every changed version stays mapped, and its destructors
 * run only when api ends). A plug-in that looks for its own file finds the copy. */
#ifndef TQAPI_PLUGIN_H
#define TQAPI_PLUGIN_H

struct json_object;

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

#define API_PLUGIN_DIR "/usr/lib/tq"

typedef int (*api_handler_t)(struct json_object *input, struct json_object *output);

/* One entry of a plug-in's table; the table and its texts belong to the plug-in. */
struct api_entity {
    const char *path;   /* compared exactly, as requested without "/api" */
    const char *method; /* stored, never consulted */
    api_handler_t handler;
};

/* Stores the number of entries in *count and returns the table. */
struct api_entity *get_api_entity(int *count);
/* The plug-in's package name, for "/router/getapplist". Optional. */
const char *get_package_name(void);

typedef struct api_entity *(*get_api_entity_t)(int *count);
typedef const char *(*get_package_name_t)(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
