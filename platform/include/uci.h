/* UCI configuration store: the C interface (a subset compatible with OpenWrt's libuci).
 *
 * Results: every int-returning call gives UCI_OK (0) or one of the UCI_ERR_* codes, which
 * is also left in ctx->err. Texts reached through the structures below belong to the
 * context and stay valid until the element changes, its package is unloaded or committed,
 * or the context is freed.
 */
#ifndef TQ_UCI_H
#define TQ_UCI_H

/* Built against the device's libuci (TQ_UCI=libuci): its own header stands here. */
#if defined(TQ_LIBUCI_HEADER) && !defined(TQ_UCI_OWN_STORE)
#include TQ_LIBUCI_HEADER
#else

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    UCI_OK = 0,
    UCI_ERR_MEM,
    UCI_ERR_INVAL,
    UCI_ERR_NOTFOUND,
    UCI_ERR_IO,
    UCI_ERR_PARSE,
    UCI_ERR_DUPLICATE,
    UCI_ERR_UNKNOWN,
    UCI_ERR_LAST
};

/* Circular doubly linked list; the head is a node of its own. */
struct uci_list {
    struct uci_list *next;
    struct uci_list *prev;
};

enum uci_type {
    UCI_TYPE_UNSPEC = 0,
    UCI_TYPE_DELTA = 1,
    UCI_TYPE_PACKAGE = 2,
    UCI_TYPE_SECTION = 3,
    UCI_TYPE_OPTION = 4,
    UCI_TYPE_PATH = 5,
    UCI_TYPE_BACKEND = 6,
    UCI_TYPE_ITEM = 7,
    UCI_TYPE_HOOK = 8
};

enum uci_option_type { UCI_TYPE_STRING = 0, UCI_TYPE_LIST = 1 };

enum uci_flags {
    UCI_FLAG_STRICT = (1 << 0),      /* a bad line fails the whole load (the default) */
    UCI_FLAG_PERROR = (1 << 1),      /* print errors on stderr as they happen */
    UCI_FLAG_EXPORT_NAME = (1 << 2), /* show/export the names of anonymous sections */
    UCI_FLAG_SAVED_DELTA = (1 << 3)
};

/* Head of every package, section, option and list item. For a list item, name is the
 * item's text. */
struct uci_element {
    struct uci_list list;
    enum uci_type type;
    char *name;
};

struct uci_context {
    struct uci_list root; /* loaded packages */
    int flags;            /* UCI_FLAG_* */
    char *confdir;
    char *savedir;
    int err;    /* last result */
    void *priv; /* the store's own state */
};

struct uci_package {
    struct uci_element e;
    struct uci_list sections;
    struct uci_context *ctx;
    bool has_delta;
    char *path;
    int n_section; /* sections created so far: the counter behind anonymous names */
    void *priv;
};

struct uci_section {
    struct uci_element e;
    struct uci_list options;
    struct uci_package *package;
    bool anonymous;
    char *type;
};

struct uci_option {
    struct uci_element e;
    struct uci_section *section;
    enum uci_option_type type;
    union {
        struct uci_list list; /* of uci_element items */
        char *string;
    } v;
};

/* A parsed key. package/section/option/value point into the string given to
 * uci_lookup_ptr (which is cut in place), or, after an extended lookup, section points
 * at the real section name. */
struct uci_ptr {
    enum uci_type target;
    /* Lookup state, as libuci declares it: from C++ the names are uci_ptr::UCI_LOOKUP_*. */
    enum {
        UCI_LOOKUP_DONE = (1 << 0),     /* the lookup ran */
        UCI_LOOKUP_COMPLETE = (1 << 1), /* everything the key named exists */
        UCI_LOOKUP_EXTENDED = (1 << 2)  /* the section was given as @type[i] */
    } flags;

    struct uci_package *p;
    struct uci_section *s;
    struct uci_option *o;
    struct uci_element *last;

    const char *package;
    const char *section;
    const char *option;
    const char *value;
};

#define uci_list_to_element(ptr) ((struct uci_element *)(void *)(ptr))
#define list_to_element(ptr) uci_list_to_element(ptr)

#define uci_foreach_element(_list, _ptr)                                      \
    for (_ptr = uci_list_to_element((_list)->next); &(_ptr)->list != (_list); \
         _ptr = uci_list_to_element((_ptr)->list.next))

#define uci_foreach_element_safe(_list, _tmp, _ptr)                                                \
    for (_ptr = uci_list_to_element((_list)->next), _tmp = uci_list_to_element((_ptr)->list.next); \
         &(_ptr)->list != (_list); _ptr = _tmp, _tmp = uci_list_to_element((_ptr)->list.next))

#define uci_list_empty(list) ((list)->next == (list))

static inline struct uci_package *uci_to_package(struct uci_element *e) {
    return (struct uci_package *)(void *)e;
}
static inline struct uci_section *uci_to_section(struct uci_element *e) {
    return (struct uci_section *)(void *)e;
}
static inline struct uci_option *uci_to_option(struct uci_element *e) {
    return (struct uci_option *)(void *)e;
}

/* NULL when out of memory. confdir defaults to tq_path("/etc/config"), savedir to
 * tq_path("/tmp/.uci"), flags to UCI_FLAG_STRICT | UCI_FLAG_PERROR. */
struct uci_context *uci_alloc_context(void);
void uci_free_context(struct uci_context *ctx);

int uci_set_confdir(struct uci_context *ctx, const char *dir);
int uci_set_savedir(struct uci_context *ctx, const char *dir);

/* Loads package `name` (the file <confdir>/name plus its pending changes) into the
 * context, or returns the already loaded one. *package may be NULL when not wanted.
 * A name holding "/" is taken as a file path. */
int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package);
int uci_unload(struct uci_context *ctx, struct uci_package *p);

/* Parses "package[.section[.option]][=value]" in place into ptr and finds what it names,
 * loading the package when needed. With extended, section may be "@type[i]" (negative i
 * counts from the end). UCI_OK when the key is well formed and the
 * package loads, whether or not section/option exist: check UCI_LOOKUP_COMPLETE. With
 * str NULL, the fields already in ptr are used. */
int uci_lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr, char *str, bool extended);

/* Each change is recorded in the package's change file at once; it stays pending until
 * uci_commit (by any context or process) or uci_revert. */
/* Sets an option (replacing a list), or with no option creates/retypes a section of type
 * value. An empty value deletes. */
int uci_set(struct uci_context *ctx, struct uci_ptr *ptr);
/* Appends value to a list option (a plain option becomes a list). */
int uci_add_list(struct uci_context *ctx, struct uci_ptr *ptr);
/* Removes every item equal to value. */
int uci_del_list(struct uci_context *ctx, struct uci_ptr *ptr);
/* Deletes the option, or the section with all its options. */
int uci_delete(struct uci_context *ctx, struct uci_ptr *ptr);
/* Renames the option or section to value. */
int uci_rename(struct uci_context *ctx, struct uci_ptr *ptr);
/* New anonymous section of `type` at the end of the package; *res may be NULL. */
int uci_add_section(struct uci_context *ctx, struct uci_package *p, const char *type,
                    struct uci_section **res);

/* Moves the section after the first pos sections of its package. */
int uci_reorder_section(struct uci_context *ctx, struct uci_section *s, int pos);

/* Changes are written as they happen; kept for callers that expect to save. */
int uci_save(struct uci_context *ctx, struct uci_package *p);
/* Under the package's lock: re-reads the file, applies the change file, writes the result
 * to a temporary file (flushed and synced) and renames it over the package file, then
 * drops the change file. *p is replaced by the freshly loaded package (the old pointer
 * and everything reached through it become invalid). overwrite is accepted and ignored:
 * changes of other processes are always kept. */
int uci_commit(struct uci_context *ctx, struct uci_package **p, bool overwrite);
/* Drops the pending changes of ptr->package (all of them; a section or option given in
 * ptr narrows it to the changes of that entry) and reloads the package. */
int uci_revert(struct uci_context *ctx, struct uci_ptr *ptr);

/* Writes the package in the file layout ("package <name>" first when header). */
int uci_export(struct uci_context *ctx, FILE *stream, struct uci_package *package, bool header);

struct uci_section *uci_lookup_section(struct uci_context *ctx, struct uci_package *p,
                                       const char *name);
struct uci_option *uci_lookup_option(struct uci_context *ctx, struct uci_section *s,
                                     const char *name);
/* The option's text, or NULL when absent or a list. */
const char *uci_lookup_option_string(struct uci_context *ctx, struct uci_section *s,
                                     const char *name);

/* NULL-terminated array of the package names in confdir, sorted; free() the array
 * alone. */
int uci_list_configs(struct uci_context *ctx, char ***list);

/* Prints "<str>: <error text>" (with the place of a parse error) on stderr. */
void uci_perror(struct uci_context *ctx, const char *str);
/* The same text, newly allocated in *dest (caller frees). */
void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *str);

#ifdef __cplusplus
}
#endif

#endif /* own store */
#endif
