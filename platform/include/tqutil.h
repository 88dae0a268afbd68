/* libtqutil: the device's utility library, as the system uses it.
 *
 * Result conventions differ between functions; each declaration states its own.
 * Texts returned as `char *` are newly allocated and freed by the caller with free();
 * texts returned as `const char *` belong to the library (or the object/context named).
 * Buffers passed as (out, out_size) are always zero-terminated and never written past
 * out_size; a longer value is cut.
 */
#ifndef TQUTIL_H
#define TQUTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct json_object;
struct uci_context;

/* ---- System root ------------------------------------------------------------------ */

/* Writes TQ_SYSROOT (unset or empty: nothing) followed by `path` into out.
 * Returns out. Every absolute path the system opens or names on a command line goes
 * through here, so that the simulated router can run under a directory of its own. */
const char *tq_path(const char *path, char *out, size_t out_size);
/* The root prefix itself ("" on the device). Owned by the library. */
const char *tq_sysroot(void);

/* ---- JSON ------------------------------------------------------------------------- */

/* The member's text (owned by the object), or NULL when absent or not a string. */
const char *gjson_get_string(struct json_object *obj, const char *key);
/* Integer value of the member, also parsed from text; 0 when absent. */
int gjson_get_int(struct json_object *obj, const char *key);
/* 0 or 1; texts "1", "true", "on", "yes" (any case) read as 1; 0 when absent. */
int gjson_get_boolean(struct json_object *obj, const char *key);
/* Non-zero when the member is present. */
int gjson_contain_key(struct json_object *obj, const char *key);
/* Set a member, replacing its namesake in place (order kept). Texts are copied.
 * Return 0 on success, -1 on a NULL object/key. */
int gjson_add_string(struct json_object *obj, const char *key, const char *value);
int gjson_add_int(struct json_object *obj, const char *key, int value);
int gjson_add_boolean(struct json_object *obj, const char *key, int value);
int gjson_add_double(struct json_object *obj, const char *key, double value);
/* The parent takes ownership of child, also when the call fails (child is then
 * released). */
int gjson_add_object(struct json_object *obj, const char *key, struct json_object *child);
int gjson_array_add(struct json_object *array, struct json_object *child);
/* Appends a copy of value. */
int gjson_array_add_string(struct json_object *array, const char *value);

/* ---- UCI (keys package.section.option; package.@type[i].option) ------------------- */

/* A context of the UCI store, or NULL. Release with guci2_free. */
struct uci_context *guci2_init(void);
void guci2_free(struct uci_context *ctx);
/* 0 when the package's pending changes were written to its file (none pending: the file
 * is left as it is). */
int guci2_commit(struct uci_context *ctx, const char *package);
/* How many guci2_commit calls of the calling thread had changes to write: two readings
 * tell whether anything was written in between. */
unsigned long guci2_commits_written(void);
/* 0 and the value in out (lists: values joined by single blanks); non-zero and out
 * untouched when unset. */
int guci2_get(struct uci_context *ctx, const char *key, char *out, size_t out_size);
/* 0 on success. A two-part key package.section creates (or retypes) a section of type
 * value. A value the option (or the section's type) already has stages nothing. Changes
 * stay pending until guci2_commit / `uci commit` of the package. */
int guci2_set(struct uci_context *ctx, const char *key, const char *value);
/* 0 on success: removes an option or a whole section. */
int guci2_delete(struct uci_context *ctx, const char *key);
int guci2_add_list(struct uci_context *ctx, const char *key, const char *value);
int guci2_delete_list_value(struct uci_context *ctx, const char *key, const char *value);
/* Non-zero when value is a member of the list (or equals the option's text). */
int guci2_find_list_member(struct uci_context *ctx, const char *key, const char *value);
/* Number of sections of a type; type_key is "package.@type". 0 when none. */
int guci2_section_count(struct uci_context *ctx, const char *type_key);
/* 0 and the name of the index-th section of the type in out; non-zero when none. */
int guci2_section_name(struct uci_context *ctx, const char *type_key, int index, char *out,
                       size_t out_size);
/* Option of the index-th section of a type. 0 and the value; non-zero and out set to ""
 * when the section or option does not exist. */
int guci2_get_idx(struct uci_context *ctx, const char *type_key, int index, const char *option,
                  char *out, size_t out_size);
int guci2_set_idx(struct uci_context *ctx, const char *type_key, int index, const char *option,
                  const char *value);
/* key is "package.@type.option": name of the first section of that type whose option
 * equals value, or NULL. The text belongs to the context (valid until it changes). */
const char *guci2_find_section(struct uci_context *ctx, const char *key, const char *value);
/* 0 and the option's value text in out when package.section.option exists (section may
 * use the extended form "@type[i]"); non-zero when it does not. */
int guci2_get_name(struct uci_context *ctx, const char *package, const char *section,
                   const char *option, char *out, size_t out_size);

/* ---- Shell --------------------------------------------------------------------------
 * Every command runs as `/bin/sh -c cmd` with standard input from /dev/null, no
 * descriptor of the caller beyond the child's own 0, 1, 2 (standard error, and standard
 * output where nothing is captured, are the caller's), signals at their defaults; every
 * child is reaped. A capturing helper reads the output to its end, so a command that
 * leaves a background job holding its output makes it wait for that job.
 * Line ends: getShellCommandReturnLine, getUciReturn and getShellCommandReturn strip the
 * final line end ("\n" or "\r\n") of what they return; getShellCommandReturnDynamic
 * returns the output exactly as printed.
 * These calls hold off thread cancellation while they run; a cancel takes effect when
 * they return. */

/* Runs and waits. The command's exit status (0..255; 128 + n when signal n ended it), or
 * -1 when it could not run. */
int execCommand(const char *cmd);
/* Starts in the background and returns at once; the command outlives the caller's
 * request and is reaped when it ends. 0 when started, non-zero when not. */
int fork_exec2(const char *cmd);
/* First output line without its line end ("" when none). Returns 0, -1 when the
 * command could not run (out is then ""). */
int getShellCommandReturnLine(const char *cmd, char *out, size_t out_size);
/* Same as getShellCommandReturnLine. */
int getUciReturn(const char *cmd, char *out, size_t out_size);
/* The first word of the output (leading white space skipped, then the text up to the
 * next blank or line end). Returns 0, or -1 when the command could not run. */
int getShellCommandReturn(const char *cmd, char *out, size_t out_size);
/* The whole output, newly allocated (caller frees), or NULL when there is none or the
 * command could not run. */
char *getShellCommandReturnDynamic(const char *cmd);
/* 0 when a process of that program name runs (its kernel name, or the base name of its
 * argv[0]); non-zero otherwise. Reads the live /proc, also under TQ_SYSROOT: processes
 * are live state, and the simulated router's stub commands are real processes. */
int getProcessRunStatus(const char *name);
/* 0 when a process of that program whose command line (arguments joined by single
 * blanks) contains pattern runs; non-zero otherwise. */
int getProcessRunStatus2(const char *name, const char *pattern);
/* A bounded wait of that many seconds. Returns 0. */
int wait_process_timeout(int seconds);

/* ---- Programs from an argument vector (no shell) -----------------------------------
 * argv ends with NULL; argv[0] is looked up on PATH (a name holding a '/' is used as it
 * is). No shell sees any argument, so request text may be passed as an argument as it is.
 * The child gets: standard input the input_len bytes of input through a pipe and then end
 * of file (input NULL: /dev/null); standard output captured when output is non-NULL, else
 * /dev/null; standard error /dev/null (tools' complaints are of no use to a web page, and
 * they would end up in the web server's log); no other descriptor of the caller; signals
 * at their defaults. A child that ends without reading all its input does not end the
 * caller (SIGPIPE is held back and consumed) and its output is still read to the end.
 * The call waits for the child and holds off thread cancellation meanwhile.
 * Returns the child's exit status (0..255; 128 + n when signal n ended it), or -1 when it
 * could not run (no such program; where the C library cannot report a failed exec, as
 * under an emulator, the child ends with 127 instead) or its output could not be kept. When output
 * is non-NULL, *output is the whole output, zero-terminated and newly allocated (caller frees; ""
 * when it printed nothing), or NULL when the call returns -1. */
int tq_run_argv(const char *const argv[], const char *input, size_t input_len, char **output);

struct tq_input_piece {
    const char *data;
    size_t len;
};
/* As tq_run_argv, the input given as count pieces, each after the first written pause_ms
 * milliseconds after the one before (for programs that ask twice, such as passwd). The
 * pause ends early when the child closes its input. */
int tq_run_argv_paced(const char *const argv[], const struct tq_input_piece *pieces, size_t count,
                      unsigned pause_ms, char **output);
/* As tq_run_argv without input, for tools that may hang: when the child has not ended
 * limit_ms milliseconds after its start (0: no limit), it and every process of its process
 * group (it gets one of its own) are killed, and the call returns -1 (*output NULL). */
int tq_run_argv_within(const char *const argv[], unsigned limit_ms, char **output);

/* ---- Texts ------------------------------------------------------------------------- */

/* Non-zero for a strict dotted quad (four decimal numbers 0..255, single dots, nothing
 * else); 0 otherwise. Keeps request values out of shell syntax. */
int str_check_ip_format(const char *text);
/* Non-zero for a network interface name that is safe in a command line and in a path:
 * 1 to 15 of [A-Za-z0-9._-], not beginning with "-", not "." or "..". */
int str_check_ifname_format(const char *text);
/* Non-zero for an optional leading "-" followed by one or more digits, nothing else. */
int check_str_is_number(const char *text);
/* Non-zero when text begins / ends with the given part. */
int check_str_start_with(const char *text, const char *prefix);
int check_str_end_with(const char *text, const char *suffix);
/* Value of a hexadecimal octet text ("0a" -> 10); -1 when it is not hexadecimal. */
int str_to_int(const char *hex);
/* In place; return text. */
char *str_to_lower(char *text);
char *str_to_upper(char *text);
/* Removes leading and trailing white space in place; returns text. */
char *str_trim_white_space(char *text);
/* Cuts text in place at any of the delimiter characters, skipping empty pieces; stores
 * up to max_pieces pointers into pieces. Returns the number stored. */
int split_string(char *text, const char *delimiters, char **pieces, int max_pieces);

/* ---- Device ------------------------------------------------------------------------ */

/* Texts from the factory information <root>/etc/tq/factory (lines key=value: model, mac,
 * wan, lan, ddns, service_code), read once; owned by the library; never NULL: "" when
 * unknown. WAN
 * and LAN devices the file does not name come from the model's table. */
const char *get_model_name(void);
const char *get_default_mac(void);
const char *get_lan_name(void);
const char *get_wan_name(void);
const char *get_ddns_name(void);
const char *get_service_code(void);
/* 0 when the factory information is readable and names a model; non-zero otherwise. */
int cmm_check_factory(void);
/* Non-zero when the file exists. path is a device path (the root is prefixed). */
int cmm_check_file_is_exist(const char *path);

/* ---- Other ------------------------------------------------------------------------- */

/* New random token (at least 128 bits, lowercase hex, under 256 characters), caller
 * frees; NULL on failure. */
char *generate_token(void);
/* SHA-256 of text as 64 lowercase hex characters in out (at least 65 bytes). Returns 0,
 * -1 when text or out is NULL. */
int sha256(const char *text, char *out);

/* Supplicant control interface of the station interface ("wireless.sta.ifname", else
 * "wlan-sta", "apcli0" on larch): <root>/var/run/wpa_supplicant/<ifname>. The client's
 * own socket is bound in <root>/tmp. One connection per thread. 0 attached, -1 failure. */
int gcli_init_n_attach(void);
/* Sends the words joined by blanks; copies the reply (zero-terminated, cut to fit) into
 * reply, skipping events the supplicant pushes meanwhile. Returns the length copied, or
 * -1 (not attached, no answer within 3 seconds). */
int gcli_send_requst(int argc, const char *argv[], char *reply, size_t reply_size);
/* The next event line the supplicant pushed to this attached connection ("<3>CTRL-EVENT-
 * ..."), including those that arrived while gcli_send_requst awaited its reply: length
 * copied (cut to fit), 0 when none came within timeout_ms, -1 when not attached. */
int gcli_wait_event(char *event, size_t event_size, int timeout_ms);
void gcli_free(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
