// Contexts, loading, lookups, changes (recorded in the save dir as they happen), commit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "internal.hpp"
#include "tqcancel.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"

namespace tquci {

ContextState &state(uci_context *ctx) {
    return *static_cast<ContextState *>(ctx->priv);
}

int set_error(uci_context *ctx, int err) {
    if (ctx) ctx->err = err;
    return err;
}

namespace {

uci_package *find_loaded(uci_context *ctx, std::string_view name) {
    uci_element *e;
    uci_foreach_element(&ctx->root, e) {
        if (name == e->name) return uci_to_package(e);
    }
    return nullptr;
}

// The package file plus every pending change, read as one consistent state (the caller
// holds the exclusive lock when locked is true).
int load_fresh(uci_context *ctx, std::string_view load_name, bool locked, uci_package **out) {
    *out = nullptr;
    ContextState &cs = state(ctx);
    bool by_path = load_name.find('/') != std::string_view::npos;
    std::string name(by_path ? load_name.substr(load_name.find_last_of('/') + 1) : load_name);
    if (!valid_package(name)) return UCI_ERR_INVAL;
    std::string path = by_path ? std::string(load_name) : std::string(ctx->confdir) + "/" + name;

    PackageLock lock;
    if (!locked && !by_path) {
        int rc = lock.acquire(ctx, name, false);
        if (rc != UCI_OK) return rc;
    }
    std::string text;
    int rc = read_file(path, text);
    if (rc != UCI_OK) return rc;

    uci_package *p = package_new(ctx, name);
    try {
        tq::CancelGuard no_cancel;  // no cancel may unwind into the catch-all below
        p->path = dup_text(path);
        pstate(p).load_name.assign(load_name);
        pstate(p).by_path = by_path;
        ParseError err;
        if (!parse_file(p, text, (ctx->flags & UCI_FLAG_STRICT) != 0, err)) {
            cs.parse_error = err;
            cs.error_file = path;
            package_free(p);
            return UCI_ERR_PARSE;
        }
        if (!by_path) {
            const std::vector<std::string> dirs = change_dirs(ctx);
            for (std::size_t i = 0; i < dirs.size(); ++i) {
                std::string delta;
                if (read_file(delta_path(ctx, dirs[i], name), delta) != UCI_OK) continue;
                if (i + 1 == dirs.size()) delta.erase(0, changes_done(ctx, name, text, delta));
                for (const Change &c : parse_changes(name, delta)) {
                    apply_change(p, c);  // an entry that no longer applies is dropped
                    p->has_delta = true;
                }
            }
        }
    } catch (...) {
        package_free(p);
        throw;
    }
    *out = p;
    return UCI_OK;
}

// Appends a change to the package's change file under its lock.
int record(uci_context *ctx, uci_package *p, const Change &c) {
    if (pstate(p).by_path) return UCI_OK;
    std::string line;
    format_change(line, p->e.name, c);
    PackageLock lock;
    int rc = lock.acquire(ctx, p->e.name, true);
    if (rc != UCI_OK) return rc;
    std::string path = delta_path(ctx, ctx->savedir, p->e.name);
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd || !tq::write_all(fd.get(), line.data(), line.size())) return UCI_ERR_IO;
    p->has_delta = true;
    return UCI_OK;
}

void add_flags(uci_ptr *ptr, int flags) {
    ptr->flags = static_cast<decltype(ptr->flags)>(ptr->flags | flags);
}

// A lookup that the caller did not run yet, as libuci does for hand-filled pointers.
int ensure_lookup(uci_context *ctx, uci_ptr *ptr) {
    if (ptr->flags & uci_ptr::UCI_LOOKUP_DONE) return UCI_OK;
    return uci_lookup_ptr(ctx, ptr, nullptr, true);
}

void refresh_ptr(uci_ptr *ptr, std::string_view section, std::string_view option) {
    ptr->s = ptr->p ? find_section(ptr->p, section) : nullptr;
    ptr->o = ptr->s && !option.empty() ? find_option(ptr->s, option) : nullptr;
    ptr->last = ptr->o ? &ptr->o->e : ptr->s ? &ptr->s->e : ptr->p ? &ptr->p->e : nullptr;
    if (ptr->s) ptr->section = ptr->s->e.name;
}

// Records c and applies it to the loaded package.
int change(uci_context *ctx, uci_ptr *ptr, const Change &c) {
    int rc = record(ctx, ptr->p, c);
    if (rc != UCI_OK) return set_error(ctx, rc);
    rc = apply_change(ptr->p, c);
    // ptr->section pointed at the removed section's name.
    if (c.cmd == Cmd::Remove || (c.cmd == Cmd::Set && !c.has_value)) {
        if (c.option.empty()) ptr->section = nullptr;
        ptr->option = c.option.empty() ? nullptr : ptr->option;
    }
    std::string section = c.cmd == Cmd::Rename && c.option.empty() ? c.value : c.section;
    std::string option = c.cmd == Cmd::Rename && !c.option.empty() ? c.value : c.option;
    refresh_ptr(ptr, section, option);
    return set_error(ctx, rc);
}

template <typename F>
int guarded(uci_context *ctx, F &&body) {
    if (!ctx) return UCI_ERR_INVAL;
    try {
        tq::CancelGuard no_cancel;
        state(ctx).parse_error = ParseError();
        return set_error(ctx, body());
    } catch (const std::bad_alloc &) {
        return set_error(ctx, UCI_ERR_MEM);
    } catch (...) {
        return set_error(ctx, UCI_ERR_UNKNOWN);
    }
}

const char *const kErrors[] = {"Success",   "Out of memory", "Invalid argument", "Entry not found",
                               "I/O error", "Parse error",   "Duplicate entry",  "Unknown error"};

}  // namespace

namespace {

void remove_option(uci_option *o) {
    list_unlink(&o->e.list);
    option_free(o);
}

void remove_section(uci_section *s) {
    list_unlink(&s->e.list);
    section_free(s);
}

// "-pkg.sec.opt='i'": the i-th item of a list, as the library reads such a line.
int remove_item(uci_option *o, std::string_view index_text) {
    char *end = nullptr;
    std::string text(index_text);
    long index = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return UCI_ERR_INVAL;
    for (uci_list *n = o->v.list.next; n != &o->v.list; n = n->next) {
        if (index-- != 0) continue;
        list_unlink(n);
        uci_element *item = uci_list_to_element(n);
        std::free(item->name);
        std::free(item);
        if (uci_list_empty(&o->v.list)) remove_option(o);
        return UCI_OK;
    }
    return UCI_OK;
}

// Puts s after the first pos sections (at the end when there are fewer).
void move_section(uci_package *p, uci_section *s, unsigned long pos) {
    list_unlink(&s->e.list);
    uci_list *after = &p->sections;
    for (uci_list *n = p->sections.next; n != &p->sections && pos > 0; n = n->next, --pos)
        after = n;
    uci_list *next = after->next;
    s->e.list.prev = after;
    s->e.list.next = next;
    after->next = &s->e.list;
    next->prev = &s->e.list;
}

}  // namespace

int apply_change(uci_package *p, const Change &c) {
    uci_section *s = find_section(p, c.section);
    uci_option *o = s && !c.option.empty() ? find_option(s, c.option) : nullptr;
    switch (c.cmd) {
        case Cmd::Set:
        case Cmd::AddSection:
            if (c.option.empty()) {
                if (c.value.empty()) {
                    if (!s) return UCI_ERR_NOTFOUND;
                    remove_section(s);
                    return UCI_OK;
                }
                if (!valid_type(c.value)) return UCI_ERR_INVAL;
                if (s) {
                    char *type = dup_text(c.value);
                    std::free(s->type);
                    s->type = type;
                } else {
                    s = section_new(p, c.value, c.section);
                }
                if (c.cmd == Cmd::AddSection) s->anonymous = true;
                return UCI_OK;
            }
            if (!s) return UCI_ERR_NOTFOUND;
            if (c.value.empty()) {
                if (!o) return UCI_ERR_NOTFOUND;
                remove_option(o);
                return UCI_OK;
            }
            option_set_string(s, c.option, c.value);
            return UCI_OK;
        case Cmd::Remove:
            if (!s) return UCI_ERR_NOTFOUND;
            if (c.option.empty()) {
                remove_section(s);
                return UCI_OK;
            }
            if (!o) return UCI_ERR_NOTFOUND;
            if (o->type == UCI_TYPE_LIST && c.has_value && !c.value.empty())
                return remove_item(o, c.value);
            remove_option(o);
            return UCI_OK;
        case Cmd::Reorder:
            if (!s) return UCI_ERR_NOTFOUND;
            move_section(p, s, std::strtoul(c.value.c_str(), nullptr, 10));
            return UCI_OK;
        case Cmd::Rename: {
            if (!s) return UCI_ERR_NOTFOUND;
            if (!valid_name(c.value)) return UCI_ERR_INVAL;
            uci_element *e = nullptr;
            if (c.option.empty()) {
                uci_section *other = find_section(p, c.value);
                if (other && other != s) return UCI_ERR_DUPLICATE;
                e = &s->e;
                s->anonymous = false;
            } else {
                if (!o) return UCI_ERR_NOTFOUND;
                uci_option *other = find_option(s, c.value);
                if (other && other != o) return UCI_ERR_DUPLICATE;
                e = &o->e;
            }
            char *name = dup_text(c.value);
            std::free(e->name);
            e->name = name;
            return UCI_OK;
        }
        case Cmd::ListAdd:
            if (!s || c.option.empty()) return UCI_ERR_NOTFOUND;
            option_add_item(s, c.option, c.value);
            return UCI_OK;
        case Cmd::ListDel:
            if (!o) return UCI_ERR_NOTFOUND;
            // As the library does: a plain option is not a list and keeps its value.
            if (o->type == UCI_TYPE_LIST) option_del_item(o, c.value);
            return UCI_OK;
    }
    return UCI_ERR_INVAL;
}

}  // namespace tquci

using namespace tquci;

extern "C" {

struct uci_context *uci_alloc_context(void) {
    auto *ctx = static_cast<uci_context *>(std::calloc(1, sizeof(uci_context)));
    if (!ctx) return nullptr;
    try {
        tq::CancelGuard no_cancel;
        list_init(&ctx->root);
        ctx->priv = new ContextState;
        ctx->confdir = dup_text(root_path("/etc/config"));
        ctx->savedir = dup_text(root_path("/tmp/.uci"));
        ctx->flags = UCI_FLAG_STRICT | UCI_FLAG_PERROR | UCI_FLAG_SAVED_DELTA;
    } catch (...) {
        uci_free_context(ctx);
        return nullptr;
    }
    return ctx;
}

void uci_free_context(struct uci_context *ctx) {
    if (!ctx) return;
    if (ctx->root.next) {
        uci_element *e, *tmp;
        uci_foreach_element_safe(&ctx->root, tmp, e) package_free(uci_to_package(e));
    }
    delete static_cast<ContextState *>(ctx->priv);
    std::free(ctx->confdir);
    std::free(ctx->savedir);
    std::free(ctx);
}

int uci_set_confdir(struct uci_context *ctx, const char *dir) {
    return guarded(ctx, [&]() -> int {
        if (!dir || !*dir) return UCI_ERR_INVAL;
        char *d = dup_text(dir);
        std::free(ctx->confdir);
        ctx->confdir = d;
        return UCI_OK;
    });
}

int uci_set_savedir(struct uci_context *ctx, const char *dir) {
    return guarded(ctx, [&]() -> int {
        if (!dir || !*dir) return UCI_ERR_INVAL;
        char *d = dup_text(dir);
        std::free(ctx->savedir);
        ctx->savedir = d;
        return UCI_OK;
    });
}

int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package) {
    return guarded(ctx, [&]() -> int {
        if (package) *package = nullptr;
        if (!name || !*name) return UCI_ERR_INVAL;
        std::string_view n(name);
        std::string_view base =
            n.substr(n.find_last_of('/') == std::string_view::npos ? 0 : n.find_last_of('/') + 1);
        uci_package *p = find_loaded(ctx, base);
        if (!p) {
            int rc = load_fresh(ctx, n, false, &p);
            if (rc != UCI_OK) return rc;
            list_add_tail(&ctx->root, &p->e.list);
        }
        if (package) *package = p;
        return UCI_OK;
    });
}

int uci_unload(struct uci_context *ctx, struct uci_package *p) {
    return guarded(ctx, [&]() -> int {
        if (!p) return UCI_ERR_INVAL;
        list_unlink(&p->e.list);
        package_free(p);
        return UCI_OK;
    });
}

int uci_lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr, char *str, bool extended) {
    return guarded(ctx, [&]() -> int {
        if (!ptr) return UCI_ERR_INVAL;
        if (str) {
            std::memset(ptr, 0, sizeof *ptr);
            if (char *eq = std::strchr(str, '=')) {
                *eq = '\0';
                ptr->value = eq + 1;
            }
            // package[.section[.option]], every part non-empty.
            char *parts[3] = {str, nullptr, nullptr};
            int n = 1;
            for (char *c = str; *c; ++c) {
                if (*c != '.') continue;
                if (n == 3) return UCI_ERR_PARSE;
                *c = '\0';
                parts[n++] = c + 1;
            }
            if (!*parts[0] || (n == 3 && !*parts[2])) return UCI_ERR_PARSE;
            ptr->package = parts[0];
            ptr->section = parts[1];
            ptr->option = parts[2];
        } else {
            ptr->p = nullptr;
            ptr->s = nullptr;
            ptr->o = nullptr;
            ptr->last = nullptr;
            ptr->flags = {};
        }
        if (!ptr->package || !valid_package(ptr->package)) return UCI_ERR_PARSE;
        bool ext = ptr->section && ptr->section[0] == '@';
        std::string type;
        int index = 0;
        // As the library: a section that is no name is taken for @type[i], and one that is
        // neither is an invalid argument.
        if (ptr->section) {
            if (ext ? !(extended && parse_extended(ptr->section, type, index))
                    : !valid_name(ptr->section))
                return UCI_ERR_INVAL;
        }
        if (ptr->option && (!ptr->section || !valid_name(ptr->option))) return UCI_ERR_PARSE;

        uci_package *p = nullptr;
        int rc = uci_load(ctx, ptr->package, &p);
        if (rc != UCI_OK) return rc;
        ptr->p = p;
        ptr->last = &p->e;
        if (ptr->section) {
            uci_section *s =
                ext ? find_typed_section(p, type, index) : find_section(p, ptr->section);
            if (ext) add_flags(ptr, uci_ptr::UCI_LOOKUP_EXTENDED);
            if (s) {
                ptr->s = s;
                ptr->section = s->e.name;
                ptr->last = &s->e;
                if (ptr->option) {
                    if (uci_option *o = find_option(s, ptr->option)) {
                        ptr->o = o;
                        ptr->last = &o->e;
                    }
                }
            }
        }
        ptr->target = ptr->option    ? UCI_TYPE_OPTION
                      : ptr->section ? UCI_TYPE_SECTION
                                     : UCI_TYPE_PACKAGE;
        bool complete = ptr->option ? ptr->o != nullptr : ptr->section ? ptr->s != nullptr : true;
        add_flags(ptr, uci_ptr::UCI_LOOKUP_DONE | (complete ? uci_ptr::UCI_LOOKUP_COMPLETE : 0));
        return UCI_OK;
    });
}

int uci_set(struct uci_context *ctx, struct uci_ptr *ptr) {
    return guarded(ctx, [&]() -> int {
        if (!ptr || !ptr->value) return UCI_ERR_INVAL;
        int rc = ensure_lookup(ctx, ptr);
        if (rc != UCI_OK) return rc;
        if (!ptr->p || !ptr->section) return UCI_ERR_INVAL;
        Change c;
        c.cmd = Cmd::Set;
        c.value = ptr->value;
        c.has_value = true;
        if (ptr->option) {
            if (!ptr->s) return UCI_ERR_INVAL;
            c.section = ptr->s->e.name;
            c.option = ptr->option;
            if (c.value.empty()) {
                // Setting nothing deletes; nothing to delete is no change.
                if (!ptr->o) return UCI_OK;
                c.cmd = Cmd::Remove;
                c.has_value = false;
            }
        } else {
            c.section = ptr->s ? ptr->s->e.name : ptr->section;
            if (c.value.empty()) {
                if (!ptr->s) return UCI_OK;
                c.cmd = Cmd::Remove;
                c.has_value = false;
            } else if (!valid_type(c.value) || !valid_name(c.section)) {
                return UCI_ERR_INVAL;
            }
        }
        return change(ctx, ptr, c);
    });
}

int uci_add_list(struct uci_context *ctx, struct uci_ptr *ptr) {
    return guarded(ctx, [&]() -> int {
        if (!ptr || !ptr->value) return UCI_ERR_INVAL;
        int rc = ensure_lookup(ctx, ptr);
        if (rc != UCI_OK) return rc;
        if (!ptr->s || !ptr->option) return UCI_ERR_INVAL;
        Change c;
        c.cmd = Cmd::ListAdd;
        c.section = ptr->s->e.name;
        c.option = ptr->option;
        c.value = ptr->value;
        c.has_value = true;
        return change(ctx, ptr, c);
    });
}

int uci_del_list(struct uci_context *ctx, struct uci_ptr *ptr) {
    return guarded(ctx, [&]() -> int {
        if (!ptr || !ptr->value) return UCI_ERR_INVAL;
        int rc = ensure_lookup(ctx, ptr);
        if (rc != UCI_OK) return rc;
        if (!ptr->s || !ptr->option) return UCI_ERR_INVAL;
        if (!ptr->o) return UCI_ERR_NOTFOUND;
        if (ptr->o->type != UCI_TYPE_LIST) return UCI_OK;  // as the library: not a list
        std::vector<std::string_view> values = option_values(ptr->o);
        if (std::find(values.begin(), values.end(), std::string_view(ptr->value)) == values.end())
            return UCI_OK;
        Change c;
        c.cmd = Cmd::ListDel;
        c.section = ptr->s->e.name;
        c.option = ptr->option;
        c.value = ptr->value;
        c.has_value = true;
        return change(ctx, ptr, c);
    });
}

int uci_delete(struct uci_context *ctx, struct uci_ptr *ptr) {
    return guarded(ctx, [&]() -> int {
        if (!ptr) return UCI_ERR_INVAL;
        int rc = ensure_lookup(ctx, ptr);
        if (rc != UCI_OK) return rc;
        if (!ptr->section) return UCI_ERR_INVAL;
        if (!ptr->s || (ptr->option && !ptr->o)) return UCI_ERR_NOTFOUND;
        Change c;
        c.cmd = Cmd::Remove;
        c.section = ptr->s->e.name;
        if (ptr->option) c.option = ptr->option;
        // "delete pkg.sec.list=i" removes the i-th item of a list, as the library does.
        if (ptr->o && ptr->o->type == UCI_TYPE_LIST && ptr->value && *ptr->value) {
            char *end = nullptr;
            std::strtol(ptr->value, &end, 10);
            if (end == ptr->value) return UCI_ERR_INVAL;
            c.value = ptr->value;
            c.has_value = true;
        }
        return change(ctx, ptr, c);
    });
}

int uci_rename(struct uci_context *ctx, struct uci_ptr *ptr) {
    return guarded(ctx, [&]() -> int {
        if (!ptr || !ptr->value) return UCI_ERR_INVAL;
        int rc = ensure_lookup(ctx, ptr);
        if (rc != UCI_OK) return rc;
        if (!ptr->section) return UCI_ERR_INVAL;
        if (!ptr->s || (ptr->option && !ptr->o)) return UCI_ERR_NOTFOUND;
        if (!valid_name(ptr->value)) return UCI_ERR_INVAL;
        if (ptr->option
                ? find_option(ptr->s, ptr->value) && ptr->o != find_option(ptr->s, ptr->value)
                : find_section(ptr->p, ptr->value) && ptr->s != find_section(ptr->p, ptr->value))
            return UCI_ERR_DUPLICATE;
        Change c;
        c.cmd = Cmd::Rename;
        c.section = ptr->s->e.name;
        if (ptr->option) c.option = ptr->option;
        c.value = ptr->value;
        c.has_value = true;
        return change(ctx, ptr, c);
    });
}

int uci_add_section(struct uci_context *ctx, struct uci_package *p, const char *type,
                    struct uci_section **res) {
    return guarded(ctx, [&]() -> int {
        if (res) *res = nullptr;
        if (!p || !type || !valid_type(type)) return UCI_ERR_INVAL;
        Change c;
        c.cmd = Cmd::AddSection;
        c.value = type;
        c.has_value = true;
        int counter = p->n_section + 1;
        if (pstate(p).by_path) {
            c.section = generated_name(counter, type);
            while (find_section(p, c.section)) c.section = generated_name(++counter, type);
        } else {
            // The name is picked and recorded under the lock, against the file and change
            // file as they are now: this context's copy may be older than another
            // process's add or commit, and a name taken twice would merge two sections.
            PackageLock lock;
            int rc = lock.acquire(ctx, p->e.name, true);
            if (rc != UCI_OK) return rc;
            uci_package *fresh = nullptr;
            rc = load_fresh(ctx, pstate(p).load_name, true, &fresh);
            if (rc != UCI_OK) return rc;
            std::unique_ptr<uci_package, void (*)(uci_package *)> now(fresh, package_free);
            counter = std::max(counter, now->n_section + 1);
            c.section = generated_name(counter, type);
            while (find_section(p, c.section) || find_section(now.get(), c.section))
                c.section = generated_name(++counter, type);
            std::string line;
            format_change(line, p->e.name, c);
            std::string path = delta_path(ctx, ctx->savedir, p->e.name);
            Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
            if (!fd || !tq::write_all(fd.get(), line.data(), line.size())) return UCI_ERR_IO;
            p->has_delta = true;
        }
        int rc = apply_change(p, c);
        if (rc != UCI_OK) return rc;
        p->n_section = std::max(p->n_section, counter);
        if (res) *res = find_section(p, c.section);
        return UCI_OK;
    });
}

int uci_reorder_section(struct uci_context *ctx, struct uci_section *s, int pos) {
    return guarded(ctx, [&]() -> int {
        if (!s || pos < 0) return UCI_ERR_INVAL;
        uci_package *p = s->package;
        uci_list *before = s->e.list.prev;
        move_section(p, s, static_cast<unsigned long>(pos));
        if (s->e.list.prev == before) return UCI_OK;  // no move, no change
        Change c;
        c.cmd = Cmd::Reorder;
        c.section = s->e.name;
        c.value = std::to_string(pos);
        c.has_value = true;
        return record(ctx, p, c);
    });
}

int uci_save(struct uci_context *ctx, struct uci_package *p) {
    return guarded(ctx, [&]() -> int { return p ? UCI_OK : UCI_ERR_INVAL; });
}

int uci_commit(struct uci_context *ctx, struct uci_package **package, bool overwrite) {
    (void)overwrite;
    return guarded(ctx, [&]() -> int {
        if (!package || !*package) return UCI_ERR_INVAL;
        uci_package *old = *package;
        std::string name = old->e.name;
        std::string load_name = pstate(old).load_name;
        PackageLock lock;
        int rc = lock.acquire(ctx, name, true);
        if (rc == UCI_OK && !pstate(old).by_path) rc = settle_commit_note(ctx, name);
        if (rc != UCI_OK) return rc;

        uci_package *fresh = nullptr;
        rc = load_fresh(ctx, load_name, true, &fresh);
        if (rc != UCI_OK) return rc;
        if (!fresh->has_delta) {
            // Nothing pending: the file keeps its layout and comments.
            package_free(fresh);
            return UCI_OK;
        }
        std::string text;
        try {
            tq::CancelGuard no_cancel;
            export_package(text, fresh, false, false);
        } catch (...) {
            package_free(fresh);
            throw;
        }
        std::string path = fresh->path;
        bool with_changes = !pstate(fresh).by_path;
        std::string delta_file = delta_path(ctx, ctx->savedir, name);
        std::string note_file = commit_note_path(ctx, name);
        remove_stray_temporaries(dirname_of(path), "." + name + ".uci-");
        if (with_changes) {
            remove_stray_temporaries(ctx->savedir, "." + name + ".commit.");
            std::string delta;
            read_file(delta_file, delta);
            if (!tq::replace_file(note_file, commit_note(text, delta, change_file_inode(ctx, name)),
                                  {0600, true, nullptr})) {
                package_free(fresh);
                return UCI_ERR_IO;
            }
        }
        struct stat st;
        mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        std::string temp = dirname_of(path) + "/." + name + ".uci-";
        // Only a complete, synced file replaces the old one.
        if (!tq::replace_file(path, text, {mode, true, temp.c_str()})) {
            if (with_changes) ::unlink(note_file.c_str());
            package_free(fresh);
            return UCI_ERR_IO;
        }
        if (with_changes) {
            ::unlink(delta_file.c_str());
            ::unlink(note_file.c_str());
        }
        fresh->has_delta = false;

        list_unlink(&old->e.list);
        package_free(old);
        list_add_tail(&ctx->root, &fresh->e.list);
        *package = fresh;
        return UCI_OK;
    });
}

int uci_revert(struct uci_context *ctx, struct uci_ptr *ptr) {
    return guarded(ctx, [&]() -> int {
        if (!ptr || !ptr->package || !valid_package(ptr->package)) return UCI_ERR_INVAL;
        std::string name = ptr->package;
        std::string section = ptr->s ? ptr->s->e.name : ptr->section ? ptr->section : "";
        std::string option = ptr->option ? ptr->option : "";
        {
            PackageLock lock;
            int rc = lock.acquire(ctx, name, true);
            if (rc == UCI_OK) rc = settle_commit_note(ctx, name);
            if (rc != UCI_OK) return rc;
            std::string path = delta_path(ctx, ctx->savedir, name);
            std::string delta;
            if (read_file(path, delta) == UCI_OK) {
                std::string keep;
                if (!section.empty()) {
                    for (const Change &c : parse_changes(name, delta)) {
                        bool match = c.section == section && (option.empty() || c.option == option);
                        if (!match) format_change(keep, name, c);
                    }
                }
                // What is left stays staged, in a file of its own that may be empty.
                if (!tq::replace_file(path, keep, {0600, true, nullptr})) return UCI_ERR_IO;
            }
        }
        // The context sees the reverted state from now on.
        if (uci_package *p = find_loaded(ctx, name)) {
            std::string load_name = pstate(p).load_name;
            uci_package *fresh = nullptr;
            int rc = load_fresh(ctx, load_name, false, &fresh);
            list_unlink(&p->e.list);
            package_free(p);
            ptr->p = nullptr;
            ptr->s = nullptr;
            ptr->o = nullptr;
            ptr->last = nullptr;
            ptr->section = nullptr;
            if (rc != UCI_OK) return rc;
            list_add_tail(&ctx->root, &fresh->e.list);
            ptr->p = fresh;
            refresh_ptr(ptr, section, option);
        }
        return UCI_OK;
    });
}

int uci_export(struct uci_context *ctx, FILE *stream, struct uci_package *package, bool header) {
    return guarded(ctx, [&]() -> int {
        if (!stream || !package) return UCI_ERR_INVAL;
        std::string text;
        export_package(text, package, header, (ctx->flags & UCI_FLAG_EXPORT_NAME) != 0);
        if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return UCI_ERR_IO;
        return UCI_OK;
    });
}

struct uci_section *uci_lookup_section(struct uci_context *ctx, struct uci_package *p,
                                       const char *name) {
    (void)ctx;
    return p && name ? find_section(p, name) : nullptr;
}

struct uci_option *uci_lookup_option(struct uci_context *ctx, struct uci_section *s,
                                     const char *name) {
    (void)ctx;
    return s && name ? find_option(s, name) : nullptr;
}

const char *uci_lookup_option_string(struct uci_context *ctx, struct uci_section *s,
                                     const char *name) {
    uci_option *o = uci_lookup_option(ctx, s, name);
    return o && o->type == UCI_TYPE_STRING ? o->v.string : nullptr;
}

int uci_list_configs(struct uci_context *ctx, char ***list) {
    return guarded(ctx, [&]() -> int {
        if (!list) return UCI_ERR_INVAL;
        *list = nullptr;
        std::vector<std::string> names;
        std::string dir = ctx->confdir;
        // Closed also when a name cannot be kept for want of memory.
        std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.c_str()), ::closedir);
        if (!d) return UCI_ERR_NOTFOUND;
        while (struct dirent *de = ::readdir(d.get())) {
            if (!valid_package(de->d_name)) continue;
            struct stat st;
            std::string path = dir + "/" + de->d_name;
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.emplace_back(de->d_name);
        }
        d.reset();
        std::sort(names.begin(), names.end());
        // One block: the pointer array, then the texts; one free() releases it.
        std::size_t size = (names.size() + 1) * sizeof(char *);
        for (const std::string &n : names) size += n.size() + 1;
        auto **block = static_cast<char **>(std::malloc(size));
        if (!block) return UCI_ERR_MEM;
        char *text = reinterpret_cast<char *>(block + names.size() + 1);
        for (std::size_t i = 0; i < names.size(); ++i) {
            block[i] = text;
            std::memcpy(text, names[i].c_str(), names[i].size() + 1);
            text += names[i].size() + 1;
        }
        block[names.size()] = nullptr;
        *list = block;
        return UCI_OK;
    });
}

void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *str) {
    if (!dest) return;
    *dest = nullptr;
    if (!ctx) return;
    try {
        tq::CancelGuard no_cancel;
        int err = ctx->err;
        if (err < 0 || err >= UCI_ERR_LAST) err = UCI_ERR_UNKNOWN;
        std::string out;
        if (str && *str) {
            out.append(str);
            out.append(": ");
        }
        out.append(kErrors[err]);
        const ParseError &pe = state(ctx).parse_error;
        if (err == UCI_ERR_PARSE && !pe.reason.empty()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " at line %d, byte %d", pe.line, pe.byte);
            out.append(" (").append(pe.reason).append(")").append(buf);
        }
        *dest = dup_text(out);
    } catch (...) {
        *dest = nullptr;
    }
}

void uci_perror(struct uci_context *ctx, const char *str) {
    char *text = nullptr;
    uci_get_errorstr(ctx, &text, str);
    if (text) {
        std::fprintf(stderr, "%s\n", text);
        std::free(text);
    }
}

}  // extern "C"
