// guci2_*: key-based access to the UCI store, with the result conventions of tqutil.h.
// Written against libuci's contract, so that it works on the device's library as on ours:
// a change lives in the context until uci_save writes it to the change file, and a package
// the context already holds is never loaded again.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tqcancel.hpp"
#include "tqedge.hpp"
#include "tqpath.hpp"
#include "tqutil.h"
#include "uci.h"

namespace {

void copy_out(char *out, size_t out_size, std::string_view value) {
    if (!out || out_size == 0) return;
    size_t n = value.size() < out_size - 1 ? value.size() : out_size - 1;
    if (n) std::memcpy(out, value.data(), n);
    out[n] = '\0';
}

// A lookup on a private copy of the key (uci_lookup_ptr cuts its argument). Keys holding
// "=" are refused: that would smuggle a value in.
struct Lookup {
    std::string key;
    uci_ptr ptr{};

    bool run(uci_context *ctx, const char *text) {
        if (!ctx || !text || std::strchr(text, '=')) return false;
        key = text;
        return uci_lookup_ptr(ctx, &ptr, key.data(), true) == UCI_OK;
    }
    bool complete() const { return (ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) != 0; }
};

std::string option_text(const uci_option *o) {
    if (o->type == UCI_TYPE_STRING) return o->v.string;
    std::string out;
    for (const uci_list *n = o->v.list.next; n != &o->v.list; n = n->next) {
        if (!out.empty() || n != o->v.list.next) out.push_back(' ');
        out.append(reinterpret_cast<const uci_element *>(n)->name);
    }
    return out;
}

// "package.@type" (a trailing "[i]" or ".option" is not part of it).
bool split_type_key(const char *type_key, std::string &package, std::string &type) {
    if (!type_key) return false;
    std::string_view k(type_key);
    size_t at = k.find(".@");
    if (at == std::string_view::npos || at == 0) return false;
    package.assign(k.substr(0, at));
    type.assign(k.substr(at + 2));
    return !type.empty() && type.find_first_of(".[]= ") == std::string::npos;
}

// The context's copy of the package, loaded on first use.
uci_package *load(uci_context *ctx, const std::string &package) {
    if (!ctx) return nullptr;
    uci_element *e;
    uci_foreach_element(&ctx->root, e) {
        if (package == e->name) return uci_to_package(e);
    }
    uci_package *p = nullptr;
    if (uci_load(ctx, package.c_str(), &p) != UCI_OK) return nullptr;
    return p;
}

// Other contexts and the uci command see a change once it is in the change file.
int saved(uci_context *ctx, uci_ptr &ptr, int rc) {
    if (rc != UCI_OK || !ptr.p) return -1;
    return uci_save(ctx, ptr.p) == UCI_OK ? 0 : -1;
}

uci_section *typed_section(uci_package *p, const std::string &type, int index) {
    int count = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (type == uci_to_section(e)->type) ++count;
    }
    if (index < 0) index += count;
    if (index < 0 || index >= count) return nullptr;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        if (type == s->type && index-- == 0) return s;
    }
    return nullptr;
}

std::string indexed_key(const char *type_key, int index, const char *option) {
    std::string key(type_key);
    key += '[';
    key += std::to_string(index);
    key += ']';
    if (option) {
        key += '.';
        key += option;
    }
    return key;
}

// Commits of this thread that had changes to write (guci2_commits_written).
thread_local unsigned long t_commits_written = 0;

// Whether a commit of the package has anything to write: every write here saves its change
// at once, so the package's change file holds what any context staged. (The device's
// libuci sets has_delta on every package it loads from the configuration folder: it says
// that changes are tracked, not that there are any.)
bool has_changes(uci_context *ctx, const char *package) {
    struct stat st;
    const std::string file = std::string(ctx->savedir ? ctx->savedir : "") + "/" + package;
    return ::stat(file.c_str(), &st) == 0 && st.st_size > 0;
}

// The value key already holds: its option's text, or a section's type for a two-part key.
// An empty value deletes, which is a change whatever the option holds.
bool holds_already(const Lookup &l, const char *value) {
    if (!l.complete() || !*value) return false;
    if (l.ptr.o)
        return l.ptr.o->type == UCI_TYPE_STRING && std::strcmp(l.ptr.o->v.string, value) == 0;
    return l.ptr.s && !l.ptr.option && l.ptr.s->type && std::strcmp(l.ptr.s->type, value) == 0;
}

template <typename F>
auto guarded(F &&body, decltype(body()) on_error) noexcept -> decltype(body()) {
    return tq::edge_hold(body, on_error);
}

}  // namespace

extern "C" {

struct uci_context *guci2_init(void) {
    return guarded(
        []() -> uci_context * {
            uci_context *ctx = uci_alloc_context();
            if (!ctx) return nullptr;
            // The device's library knows nothing of the simulated root.
            if (uci_set_confdir(ctx, tq_root_path("/etc/config").c_str()) != UCI_OK ||
                uci_set_savedir(ctx, tq_root_path("/tmp/.uci").c_str()) != UCI_OK) {
                uci_free_context(ctx);
                return nullptr;
            }
            return ctx;
        },
        nullptr);
}

void guci2_free(struct uci_context *ctx) {
    uci_free_context(ctx);
}

unsigned long guci2_commits_written(void) {
    return t_commits_written;
}

int guci2_commit(struct uci_context *ctx, const char *package) {
    return guarded(
        [&] {
            if (!package) return -1;
            uci_package *p = load(ctx, package);
            if (!p) return -1;
            const bool pending = has_changes(ctx, package);
            if (uci_commit(ctx, &p, false) != UCI_OK) return -1;
            if (pending) ++t_commits_written;
            return 0;
        },
        -1);
}

int guci2_get(struct uci_context *ctx, const char *key, char *out, size_t out_size) {
    return guarded(
        [&] {
            Lookup l;
            if (!l.run(ctx, key) || !l.complete()) return -1;
            if (l.ptr.o) {
                copy_out(out, out_size, option_text(l.ptr.o));
                return 0;
            }
            if (l.ptr.s && !l.ptr.option) {
                copy_out(out, out_size, l.ptr.s->type);
                return 0;
            }
            return -1;
        },
        -1);
}

int guci2_set(struct uci_context *ctx, const char *key, const char *value) {
    return guarded(
        [&] {
            Lookup l;
            if (!value || !l.run(ctx, key) || !l.ptr.section) return -1;
            // An unchanged value stages nothing, so its commit writes no file to flash.
            if (holds_already(l, value)) return 0;
            l.ptr.value = value;
            return saved(ctx, l.ptr, uci_set(ctx, &l.ptr));
        },
        -1);
}

int guci2_delete(struct uci_context *ctx, const char *key) {
    return guarded(
        [&] {
            Lookup l;
            if (!l.run(ctx, key) || !l.complete() || !l.ptr.section) return -1;
            return saved(ctx, l.ptr, uci_delete(ctx, &l.ptr));
        },
        -1);
}

int guci2_add_list(struct uci_context *ctx, const char *key, const char *value) {
    return guarded(
        [&] {
            Lookup l;
            if (!value || !l.run(ctx, key) || !l.ptr.option) return -1;
            l.ptr.value = value;
            return saved(ctx, l.ptr, uci_add_list(ctx, &l.ptr));
        },
        -1);
}

int guci2_delete_list_value(struct uci_context *ctx, const char *key, const char *value) {
    return guarded(
        [&] {
            Lookup l;
            if (!value || !l.run(ctx, key) || !l.ptr.option || !l.complete()) return -1;
            l.ptr.value = value;
            return saved(ctx, l.ptr, uci_del_list(ctx, &l.ptr));
        },
        -1);
}

int guci2_find_list_member(struct uci_context *ctx, const char *key, const char *value) {
    return guarded(
        [&] {
            Lookup l;
            if (!value || !l.run(ctx, key) || !l.ptr.o) return 0;
            const uci_option *o = l.ptr.o;
            if (o->type == UCI_TYPE_STRING) return std::strcmp(o->v.string, value) == 0 ? 1 : 0;
            for (const uci_list *n = o->v.list.next; n != &o->v.list; n = n->next)
                if (std::strcmp(reinterpret_cast<const uci_element *>(n)->name, value) == 0)
                    return 1;
            return 0;
        },
        0);
}

int guci2_section_count(struct uci_context *ctx, const char *type_key) {
    return guarded(
        [&] {
            std::string package, type;
            if (!split_type_key(type_key, package, type)) return 0;
            uci_package *p = load(ctx, package);
            if (!p) return 0;
            int count = 0;
            uci_element *e;
            uci_foreach_element(&p->sections, e) {
                if (type == uci_to_section(e)->type) ++count;
            }
            return count;
        },
        0);
}

int guci2_section_name(struct uci_context *ctx, const char *type_key, int index, char *out,
                       size_t out_size) {
    return guarded(
        [&] {
            std::string package, type;
            if (!split_type_key(type_key, package, type)) return -1;
            uci_package *p = load(ctx, package);
            uci_section *s = p ? typed_section(p, type, index) : nullptr;
            if (!s) return -1;
            copy_out(out, out_size, s->e.name);
            return 0;
        },
        -1);
}

int guci2_get_idx(struct uci_context *ctx, const char *type_key, int index, const char *option,
                  char *out, size_t out_size) {
    int rc = guarded(
        [&] {
            std::string package, type;
            if (!option || !split_type_key(type_key, package, type)) return -1;
            return guci2_get(ctx, indexed_key(type_key, index, option).c_str(), out, out_size);
        },
        -1);
    if (rc != 0) copy_out(out, out_size, "");
    return rc;
}

int guci2_set_idx(struct uci_context *ctx, const char *type_key, int index, const char *option,
                  const char *value) {
    return guarded(
        [&] {
            std::string package, type;
            if (!option || !split_type_key(type_key, package, type)) return -1;
            return guci2_set(ctx, indexed_key(type_key, index, option).c_str(), value);
        },
        -1);
}

const char *guci2_find_section(struct uci_context *ctx, const char *key, const char *value) {
    return guarded(
        [&]() -> const char * {
            if (!key || !value) return nullptr;
            std::string_view k(key);
            size_t dot = k.find_last_of('.');
            if (dot == std::string_view::npos) return nullptr;
            std::string type_key(k.substr(0, dot));
            std::string option(k.substr(dot + 1));
            std::string package, type;
            if (option.empty() || !split_type_key(type_key.c_str(), package, type)) return nullptr;
            uci_package *p = load(ctx, package);
            if (!p) return nullptr;
            uci_element *e;
            uci_foreach_element(&p->sections, e) {
                uci_section *s = uci_to_section(e);
                if (type != s->type) continue;
                uci_option *o = uci_lookup_option(ctx, s, option.c_str());
                if (o && option_text(o) == value) return s->e.name;
            }
            return nullptr;
        },
        nullptr);
}

int guci2_get_name(struct uci_context *ctx, const char *package, const char *section,
                   const char *option, char *out, size_t out_size) {
    return guarded(
        [&] {
            if (!package || !section || !option) return -1;
            std::string key = std::string(package) + "." + section + "." + option;
            return guci2_get(ctx, key.c_str(), out, out_size);
        },
        -1);
}

}  // extern "C"
