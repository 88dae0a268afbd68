/* The service core of `api`: start-up, workers, the request pipeline, sessions and the
 * login gate, the API tables and plug-in libraries. Everything here is exported by name
 * (api links with -rdynamic) so that endpoint files and plug-ins can use it. */
#ifndef API_CORE_CORE_H
#define API_CORE_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "tqapi_plugin.h"
#include "tqlist.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct json_object;
struct FCGX_Request;
struct FCGX_Stream;

/* Names api keeps to itself although it exports its symbols to plug-ins (C++ functions
 * behind the exported C ones). */
#define API_LOCAL __attribute__((visibility("hidden")))

/* "code" of a handler that failed inside (an exception, an allocation failure) instead of
 * giving a result, with "msg" "internal error"; no answer of a handler itself uses it. */
#define API_INTERNAL_ERROR (-500)

/* ---- API tables ------------------------------------------------------------------- */

#define API_PATH_SIZE 64
#define API_METHOD_SIZE 16

/* One entry of the built-in or the plug-in list. */
struct api_dispatcher {
    char path[API_PATH_SIZE];     /* compared exactly */
    char method[API_METHOD_SIZE]; /* stored, never consulted */
    api_handler_t handler;
    struct list_head node;
};

extern struct list_head *g_list_api_dispatcher;
extern struct list_head *g_list_api_custom_dispatcher;
/* Modification time (whole seconds) of the plug-in directory as last seen. */
extern time_t g_st_mtime;

void api_dispatcher_init(void);
void api_custom_lib_mtime_init(void);
/* (Re)loads every plug-in library; takes the plug-in list's write lock itself. */
void api_custom_lib_init(void);
void load_custom_lib(const char *path);
void api_custom_lib_deinit(void);
/* 1 when the plug-in directory's time stamp changed (or cannot be read), else 0. */
int api_custom_lib_changed(void);
api_handler_t get_api_dispatcher_by_path(const char *path);
/* The handler stays valid only until the next plug-in reload: callers that may run
 * during a reload use api_custom_lib_process_req, which holds the list's read lock. */
api_handler_t get_custom_api_by_path(const char *path);

/* 0 when the path is built in (whatever its handler returned), -1 when it is not. */
int api_dispatcher_process_req(const char *path, struct json_object *input,
                               struct json_object *output);
void api_custom_lib_process_req(const char *path, struct json_object *input,
                                struct json_object *output);
/* Calls fn(path, ctx) for every plug-in entry in list order, holding the plug-in list's
 * read lock throughout: a reload waits until it returns. */
void api_custom_lib_foreach_path(void (*fn)(const char *path, void *ctx), void *ctx);

/* Appends the package name of one library in the plug-in directory to array. */
void router_get_app_name(const char *lib_path, struct json_object *array);

/* ---- Sessions --------------------------------------------------------------------- */

#define SESSION_ID_LEN 18

/* The session record; the session file holds exactly these 340 bytes. */
struct session_info {
    char id[64];
    char logged[8];
    char token[256];
    /* Seconds since the epoch, modulo 2^32: read unsigned, compared as differences
     * modulo 2^32, so that the field stays right after 2038. */
    uint32_t last_access;
    char reserved[8];
};

/* Seconds after which a restored session's last_access is refreshed. */
#define SESSION_REFRESH_AFTER 170

/* 1 when a new session was created, 0 when the cookie's session was restored. */
int session_restore(const char *cookie_id, struct session_info *rec);
void session_new_id(struct session_info *rec);
/* Non-zero when the file existed and was read. path is a device path. */
int session_read(struct session_info *rec, const char *path);
/* 1 when written, 0 when the file could not be created. */
int session_write(const struct session_info *rec);
/* The save at the end of a request: the record is written over its file only while
 * that file exists, so that a session deleted meanwhile (logout, bound, sweep) never
 * comes back; a session created by this request (created non-zero) that is still
 * within the bound of never-logged-in sessions is written also when its file is
 * missing. 1 when written, else 0. */
int session_save(const struct session_info *rec, int created);
/* Seconds from last_access to now, modulo 2^32. */
uint32_t session_idle_seconds(uint32_t last_access, time_t now);
/* Removes the session's file; 1 always. */
int session_delete(const char *id);
void set_cookie(const char *name, const char *value, const char *path, struct FCGX_Stream *out);
/* Non-zero for exactly 18 lowercase hexadecimal characters: the only text that may
 * become part of a session file name. */
int is_session_id(const char *text);
/* Removes never-logged-in session files idle for more than 10 minutes; at most one
 * directory scan a minute however often it is called. */
void session_sweep(time_t now);
/* Most never-logged-in sessions created by this process whose files are kept: a new
 * one beyond it removes the oldest at once (unless that one has logged in since). */
#define SESSION_NEW_BOUND 1024

void fcgi_login_exceptions_init(void);
int login_exception_find(const char *path);
/* The condition word of the path's entry (owned by the list), or NULL. */
const char *login_exception_condition(const char *path);
/* 1 when the path needs no login, or the session is logged in. */
int login_gate_passes(const char *path, const struct session_info *rec);

/* 1 when the administrator password is set. */
int check_router_is_configured(void);
/* 1 when the operating mode is other than router. */
int check_router_is_bridge(void);

/* ---- Pipeline and workers ---------------------------------------------------------- */

/* Handles one accepted request: decode, session, gate, dispatch, answer, save. */
void fcgi_process_request(const char *content_type, const char *path, struct FCGX_Request *request);
/* The path a worker dispatches: PATH_INFO without a leading "/api", "empty" when absent.
 * Returns a pointer into path_info (or the constant "empty"). */
const char *fcgi_request_path(const char *path_info);
void *fcgi_worker(void *index);
/* Kills orphaned processes (parent 1) of this same program, never this process. */
void kill_stale_instances(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
