/* Request decoding: the ordered parameter list and the decoder that fills it from one
 * FastCGI request (cookies, url-encoded or multipart body, query string, uploads).
 *
 * Paths given to and stored by these functions are device paths ("/tmp"); the file
 * system is reached through tq_path(), so under TQ_SYSROOT a saved upload whose entry
 * reads "/tmp/q_ab12Cd" lives at <root>/tmp/q_ab12Cd. Consumers open it through
 * tq_path() as well.
 *
 * Texts returned as `char *` are newly allocated; free them with free().
 */
#ifndef API_REQUEST_REQUEST_H
#define API_REQUEST_REQUEST_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct FCGX_Request;
struct FCGX_Stream;

/* ---- Parameter list --------------------------------------------------------------- */

/* One parameter. value holds size bytes (size >= 1); every entry the decoder stores is
 * zero-terminated, so value can be read as text (it ends at its first zero byte). */
struct param_entry {
    char *name;
    char *value;
    int size;
    struct param_entry *next;
};

/* Entries in the order they were put; names may repeat. Owns every entry, name and
 * value. Iterate with: for (e = list->first; e; e = e->next). */
struct param_list {
    int count;
    struct param_entry *first;
    struct param_entry *last;
    /* Set only by set_upload_option: a "_Q_UPLOAD_BASEPATH" sent by the client (cookie,
     * field, query) never chooses where uploads are written. */
    bool upload_options;
    /* Set by the pipeline for a caller who is not logged in: the bytes of multipart file
     * fields are read and dropped, and such fields store no entries. */
    bool discard_files;
    /* Set by the decoder when the request holds more than REQ_MEMBER_LIMIT members: it
     * stopped there, and the request is refused as an oversized body is. */
    bool too_many;
    /* What the decoded fields cost against REQ_MEMORY_LIMIT: their bytes and
     * REQ_FIELD_CHARGE each. */
    size_t held;
};

/* A new empty list, or NULL when out of memory. */
struct param_list *param_list_create(void);
/* Frees every entry and the list; NULL is accepted. */
void param_list_free(struct param_list *list);
/* Appends a copy of name and of size value bytes. With replace, every earlier entry of
 * that name is removed first. false (list unchanged) when list, name or value is NULL,
 * size is below 1, or memory runs out. */
bool param_list_put(struct param_list *list, const char *name, const void *value, int size,
                    bool replace);
/* As param_list_put with the text and its terminating zero; NULL text is refused. */
bool param_list_put_str(struct param_list *list, const char *name, const char *text, bool replace);
/* As param_list_put_str with the number in decimal ("%d"). */
bool param_list_put_int(struct param_list *list, const char *name, int number, bool replace);
/* The stored value of the first entry named exactly name (not a copy), or NULL. */
const char *param_list_get_str(const struct param_list *list, const char *name);
/* Removes every entry named name; returns how many were removed. */
int param_list_remove(struct param_list *list, const char *name);

/* ---- Decoder ---------------------------------------------------------------------- */

#define Q_UPLOAD_BASEPATH "_Q_UPLOAD_BASEPATH"
#define Q_UPLOAD_CLEAROLD "_Q_UPLOAD_CLEAROLD"

/* Request sources; also the kinds of get_query. */
enum request_source {
    REQ_COOKIE = 1,       /* reads HTTP_COOKIE */
    REQ_BODY = 2,         /* reads CONTENT_TYPE, REQUEST_METHOD, CONTENT_LENGTH and the
                             input stream */
    REQ_QUERY_STRING = 4, /* reads QUERY_STRING, REQUEST_URI */
    REQ_ALL = 7
};

/* Sets the upload options on list (created when NULL): file fields of a multipart body
 * are then saved under base_dir, after every "q_" file older than now + clear_old
 * seconds there was removed (clear_old > 0). Returns the list, or NULL when base_dir is
 * NULL or not readable, writable and searchable, or clearing failed. On failure a list
 * created here is freed; a list the caller passed stays the caller's, unchanged. */
struct param_list *set_upload_option(struct param_list *list, const char *base_dir, int clear_old);

/* Appends the request's parameters from the given sources to list (created when NULL)
 * and returns it (NULL only when no list could be created). Whatever the order of the
 * calls, one call appends in the order cookies, body, query string. Reads only through
 * FCGX_GetParam on request->envp and FCGX_GetChar / FCGX_GetLine on request->in.
 *
 * The pipeline decides its gate from the Cookie header and the path alone and calls
 * parse_request only for a request that goes on to its handler, so the body of a
 * refused request is never read. A caller that wants the cookies first can split it:
 *   list = parse_request_sources(NULL, req, REQ_COOKIE);             // header only
 *   if multipart: set_upload_option(list, "/tmp", 1);
 *   parse_request_sources(list, req, REQ_BODY | REQ_QUERY_STRING);  // appended after
 */
struct param_list *parse_request_sources(struct param_list *list, struct FCGX_Request *request,
                                         int sources);
/* All sources: cookies, body, query string. */
struct param_list *parse_request(struct param_list *list, struct FCGX_Request *request);

/* Most bytes one request may hold in memory for its url-encoded body, and for all the
 * fields it keeps in memory together (their names included, and REQ_FIELD_CHARGE for
 * each, about what an entry and its copy in the input object take): far above any form
 * of the web interface. A longer body is cut there; the multipart field that goes beyond
 * it is a parsing failure, and nothing after it is read. */
#define REQ_MEMORY_LIMIT (1024 * 1024)
#define REQ_FIELD_CHARGE 256
/* Most members (cookies, fields, query parameters) one request may have: no request of
 * the web interface has more than a few dozen. */
#define REQ_MEMBER_LIMIT 256

/* The raw text of one source (a REQ_* kind), or NULL when the request has none.
 * REQ_BODY: only for REQUEST_METHOD "POST" with a CONTENT_LENGTH n >= 0; reads at most
 * n bytes (and at most REQ_MEMORY_LIMIT), fewer when the stream ends first. */
char *get_query(int kind, struct FCGX_Request *request);
/* Splits text at sep into name=value pairs, trims blanks off each name, url-decodes
 * name and value and appends them (no replace). Returns list. */
struct param_list *parse_query(struct param_list *list, const char *text, char sep);
/* Decodes a multipart/form-data body; returns the number of parts seen. */
int parse_multipart(struct param_list *list, struct FCGX_Request *request);

/* Read one part's value from in up to the next marker built from boundary_line ("--"
 * and the boundary). *finished is set on the last part, at end of input and on failure.
 * save_: into a new file base_dir/q_XXXXXX (mode 0644); returns its device path, or
 * NULL (a partly written file stays). read_: into memory; returns the bytes with a
 * terminating zero, or NULL. *length receives the number of value bytes. */
char *save_multipart_value(const char *boundary_line, const char *base_dir, long long *length,
                           bool *finished, struct FCGX_Stream *in);
char *read_multipart_value(const char *boundary_line, long long *length, bool *finished,
                           struct FCGX_Stream *in);
/* Reads one part's value up to the next marker and drops it. true when a marker ended
 * it (*finished set on the last part), false at end of input (*finished set). */
bool skip_multipart_value(const char *boundary_line, bool *finished, struct FCGX_Stream *in);

/* Removes the "q_" entries of dir modified before now + seconds. Returns the number
 * removed, 0 when dir cannot be opened, -1 when seconds < 1. */
int clear_old_uploads(const char *dir, int seconds);

/* Non-zero when the decoder itself saved the file part named field at device path path
 * in the request this thread decodes (or last decoded): a parameter "<field>.savepath"
 * sent by the client (cookie, query string, plain field) never passes. Every
 * parse_request_sources with REQ_BODY starts the record afresh. */
int request_saved_upload_is(const char *field, const char *path);
/* Starts the record of request_saved_upload_is afresh (the decoder's own call). */
void request_forget_saved_uploads(void);

/* Removes every upload leftover: /tmp/q_* and the web server's /tmp/lighttpd-upload-*. */
void free_trash_files(void);

/* Decodes text in place ("+" to space, "%xy" to one byte; a "%" without two following
 * characters is kept as it stands). Returns the new length. */
int url_decode(char *text);
/* Returns a new copy of text up to the first stop (or the end), and moves what follows
 * that stop to the front of text. NULL when out of memory. */
char *cut_word(char *text, char stop);
/* Removes spaces, tabs, CR and LF from both ends, in place; returns text. */
char *trim_blanks(char *text);
/* Removes a leading first and trailing last character when both are there (text of 2
 * characters or more), in place; returns text. */
char *unquote(char *text, char first, char last);
/* Copies at most size - 1 bytes of src and a terminating zero (size > 0); returns dst. */
char *bounded_copy(char *dst, const char *src, size_t size);

#pragma GCC visibility pop
#ifdef __cplusplus
}

#include "tqowner.hpp"

using ParamListPtr = tq::Owner<param_list *, param_list_free>;
#endif

#endif
