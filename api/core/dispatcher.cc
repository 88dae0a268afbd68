// The built-in API list, the plug-in libraries and dispatch by path.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <json-c/json.h>

#include "api/core/api_table.hpp"
#include "api/core/handler_edge.h"
#include "api/core/internal.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/router/rollback.hpp"
#include "tqcancel.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"

extern "C" {
struct list_head *g_list_api_dispatcher = nullptr;
struct list_head *g_list_api_custom_dispatcher = nullptr;
time_t g_st_mtime = 0;
}

namespace {

using core::CoreLock;

// Libraries whose entries are in the plug-in list (guarded by the plug-in list lock).
std::vector<void *> g_plugin_handles;

// A plug-in path's file as last loaded, and its private copy (load_source), if one could
// be made (guarded by g_plugin_rw).
struct LoadedFile {
    std::string path;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    tq::UniqueFd copy;
};
std::vector<LoadedFile> g_loaded_files;
std::mutex g_mtime_mu;

// A built-in list entry with what the endpoint list says of it; the list holds its
// api_dispatcher part, which comes first.
struct BuiltinEntry {
    api_dispatcher d;
    unsigned flags;
};
static_assert(offsetof(BuiltinEntry, d) == 0);

bool ends_with_so(std::string_view name) {
    return name.size() >= 3 && name.substr(name.size() - 3) == ".so";
}

api_dispatcher *find_entry(list_head *head, const char *path) {
    if (!head || !path) return nullptr;
    tq_list_for_each(n, head) {
        auto *e = tq_list_entry(n, api_dispatcher, node);
        if (std::strcmp(e->path, path) == 0) return e;
    }
    return nullptr;
}

void free_entries(list_head *head) {
    tq_list_for_each_safe(n, head) {
        list_unlink(n);
        std::free(tq_list_entry(n, api_dispatcher, node));
    }
}

void deinit_locked() {
    if (g_list_api_custom_dispatcher) {
        free_entries(g_list_api_custom_dispatcher);
        std::free(g_list_api_custom_dispatcher);
        g_list_api_custom_dispatcher = nullptr;
    }
    for (void *h : g_plugin_handles) dlclose(h);
    g_plugin_handles.clear();
}

// An entry the fixed fields cannot hold, or one without path or handler, is refused whole.
// The plug-in ABI: three pointer-sized fields, 12 bytes on the 32-bit target.
static_assert(sizeof(api_entity) == 3 * sizeof(void *));
static_assert(offsetof(api_entity, method) == sizeof(void *));
static_assert(offsetof(api_entity, handler) == 2 * sizeof(void *));
#if defined(__mips__) && _MIPS_SZPTR == 32
static_assert(sizeof(api_entity) == 12);
#endif

bool entry_acceptable(const char *lib, const api_entity &e) {
    const char *why = nullptr;
    if (!e.path || !e.handler)
        why = "has no path or no handler";
    else if (std::strlen(e.path) > API_PATH_SIZE - 1)
        why = "path longer than 63 characters";
    else if (e.method && std::strlen(e.method) > API_METHOD_SIZE - 1)
        why = "method longer than 15 characters";
    if (!why) return true;
    syslog(LOG_INFO, "[%5d] %s %s: entry %.80s refused: %s\n", 207, "tq-wifi-core>>", lib,
           e.path ? e.path : "(none)", why);
    return false;
}

bool same_file(const LoadedFile &f, const struct stat &st) {
    return f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
           f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// A nameless copy of path in /tmp (open, unlinked from the start): -1 when none can be made.
int private_copy(const char *path, off_t size) {
    tq::UniqueFd in(open(path, O_RDONLY | O_CLOEXEC));
    const std::string tmp = tq_root_path("/tmp");
    tq::UniqueFd out(in ? open(tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0500) : -1);
    if (!out) return -1;
    off_t done = 0;
    for (ssize_t n = 1; n > 0 && done<size; done += n> 0 ? n : 0)
        n = sendfile(out.get(), in.get(), nullptr, static_cast<size_t>(size - done));
    return done == size ? out.release() : -1;
}

// What to dlopen for the plug-in at path: its private copy (through /proc/self/fd), made
// again whenever the file changed since it was last loaded. The copy is never written
// while loaded, so rewriting a plug-in in place cannot change code that is running or
// about to run its clean-up, and a C library that never unloads (musl: dlclose does
// nothing, and a file of a loaded inode gives the old code) still loads the new code from
// the new copy; an unchanged plug-in is loaded from its current copy, which such a library
// does not map again. The copy goes with its descriptor.
std::string load_source(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return path;
    LoadedFile *f = nullptr;
    for (LoadedFile &l : g_loaded_files)
        if (l.path == path) f = &l;
    if (!f || !same_file(*f, st)) {
        if (!f) {
            f = &g_loaded_files.emplace_back();
            f->path = path;
        }
        f->dev = st.st_dev;
        f->ino = st.st_ino;
        f->size = st.st_size;
        f->mtime = st.st_mtim;
        f->copy.reset(private_copy(path, st.st_size));
    }
    if (!f->copy) return path;
    char source[32];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", f->copy.get());
    return source;
}

void load_locked(const char *path) {
    const std::string source = load_source(path);
    tq::DlHandle lib(dlopen(source.c_str(), RTLD_LAZY));
    if (!lib) {
        syslog(LOG_INFO, "[%5d] %s dlopen failed\n", 185, "tq-wifi-core>>");
        return;
    }
    dlerror();
    auto get_entities = reinterpret_cast<get_api_entity_t>(dlsym(lib.get(), "get_api_entity"));
    if (dlerror() != nullptr || !get_entities) return;
    int count = 0;
    const api_entity *entities = get_entities(&count);
    if (!entities) count = 0;
    int registered = 0;
    for (int i = 0; i < count; ++i) {
        const api_entity &src = entities[i];
        if (!entry_acceptable(path, src)) continue;
        auto *e = static_cast<api_dispatcher *>(std::calloc(1, sizeof(api_dispatcher)));
        if (!e) {
            syslog(LOG_DEBUG, "%s %d malloc failed.\n", "load_custom_lib", 206);
            break;
        }
        std::snprintf(e->path, sizeof e->path, "%s", src.path);
        std::snprintf(e->method, sizeof e->method, "%s", src.method ? src.method : "");
        e->handler = src.handler;
        list_add_front(g_list_api_custom_dispatcher, &e->node);
        ++registered;
    }
    if (registered > 0) g_plugin_handles.push_back(lib.release());
}

void init_locked() {
    if (g_list_api_custom_dispatcher) deinit_locked();
    g_list_api_custom_dispatcher = list_init();
    if (!g_list_api_custom_dispatcher) {
        std::printf("%s : can't allocate list", "api_custom_lib_init");
        return;
    }
    const std::string dir = tq_root_path(API_PLUGIN_DIR);
    tq::DirStream d(opendir(dir.c_str()));
    if (!d) return;
    while (struct dirent *ent = readdir(d.get())) {
        std::string_view name = ent->d_name;
        if (name == "." || name == "..") continue;
        if (ends_with_so(name) && name.substr(0, 11) != "libtqsdk.so")
            load_locked((dir + "/" + ent->d_name).c_str());
    }
    // Plug-ins that went: their copies with them.
    std::erase_if(g_loaded_files, [](const LoadedFile &f) {
        struct stat st;
        return stat(f.path.c_str(), &st) != 0;
    });
}

void *lock_arg(CoreLock lock) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(lock));
}

// body()'s result, run holding lock (waited for at most kWriterWaitMs); kBusy when it could
// not be had.
template <class Body>
CORE_PASSES_CANCELLATION int with_lock(CoreLock lock, json_object *output, Body &&body) {
    if (!core::lock_within(lock, core::lock_wait_ms())) return core::busy_answer(output);
    int result = 0;
    pthread_cleanup_push(core::unlock_core_lock, lock_arg(lock));
    result = body();
    pthread_cleanup_pop(1);
    return result;
}

// api_custom_lib_process_req: the plug-in's handler for path, under the plug-in list lock
// and then the writer lock, with "code" (and "api"); true when a plug-in handler ran.
CORE_PASSES_CANCELLATION bool custom_process(const char *path, json_object *input,
                                             json_object *output) {
    bool found = false;
    const int result = with_lock(CoreLock::plugin_list, output, [&] {
        api_dispatcher *e = find_entry(g_list_api_custom_dispatcher, path);
        if (!e) return -3;
        found = true;
        // What a plug-in does is unknown: it may change settings.
        return core::run_guarded(false, true, output, [&] {
            if (rollback::refuses(path, input)) return endpoints::fail(output, "busy", core::kBusy);
            return core::call_handler(e->handler, path, input, output);
        });
    });
    gjson_add_int(output, "code", result);
    if (gjson_contain_key(input, "api")) gjson_add_string(output, "api", path);
    return found;
}

// The plug-in list's write lock, taken with cancellation held off: a cancel that unwound
// from inside a library's set-up code (run by dlopen) or between a library's registration
// and its bookkeeping would leave the loader locked or entries whose library was closed.
// A reload holds no writer lock (see locks.hpp). Never taken by a thread that holds the
// list for reading (a plug-in handler): held() is false then, as when the bound passed.
class PluginListWriter {
  public:
    explicit PluginListWriter(int ms) : held_(core::plugin_list_write_within(ms)) {}
    ~PluginListWriter() {
        if (held_) core::plugin_list_write_unlock();
    }
    bool held() const { return held_; }
    PluginListWriter(const PluginListWriter &) = delete;
    PluginListWriter &operator=(const PluginListWriter &) = delete;

  private:
    tq::CancelGuard no_cancel_;
    bool held_;
};

// The plug-in directory's modification time; false when it cannot be read.
bool plugin_dir_mtime(time_t *mtime) {
    struct stat st;
    if (stat(tq_root_path(API_PLUGIN_DIR).c_str(), &st) != 0) return false;
    *mtime = st.st_mtime;
    return true;
}

bool plugin_dir_changed(time_t *mtime) {
    if (!plugin_dir_mtime(mtime)) return true;
    std::lock_guard<std::mutex> lock(g_mtime_mu);
    return *mtime != g_st_mtime;
}

bool plugin_dir_changed() {
    time_t mtime = 0;
    return plugin_dir_changed(&mtime);
}

// Under the custom API lock: reloads the plug-ins when their directory changed since the
// last reload; false when the list's readers did not let go within the bound (the next
// request tries again).
bool reload_if_changed() {
    time_t mtime = 0;
    if (!plugin_dir_changed(&mtime)) return true;
    PluginListWriter writer(core::lock_wait_ms());
    if (!writer.held()) return false;
    init_locked();
    std::lock_guard<std::mutex> lock(g_mtime_mu);
    g_st_mtime = mtime;
    return true;
}

// Drops every member of the answer. No allocation of ours here, as a failure before may
// have been one.
void clear_answer(json_object *output) {
    while (json_object_object_length(output) > 0) {
        json_object_iterator it = json_object_iter_begin(output);
        json_object_object_del(output, json_object_iter_peek_name(&it));
    }
}

// What a handler left before it failed is dropped: the answer is the fault alone.
int fault_answer(json_object *output) {
    clear_answer(output);
    gjson_add_string(output, "msg", "internal error");
    return core::kHandlerFault;
}

// Test builds: the handler of the path that TQ_FAULT_PATH names fails inside, as when an
// allocation fails.
void inject_fault(const char *path) {
#ifdef TQ_TEST_HOOKS
    const char *fault = std::getenv("TQ_FAULT_PATH");
    if (fault && path && std::strcmp(fault, path) == 0) throw std::bad_alloc();
#else
    (void)path;
#endif
}

void echo_api(const char *path, json_object *input, json_object *output) {
    if (gjson_contain_key(input, "api")) gjson_add_string(output, "api", path);
}

// The built-in row's part of dispatch. A built-in row without a handler yet answers -3
// itself: a built-in path is never served by a plug-in. *wrote: whether the handler may
// have changed anything.
CORE_PASSES_CANCELLATION void dispatch_builtin(const ApiTableRow &row, const char *path,
                                               json_object *input, json_object *output,
                                               bool *wrote) {
    const unsigned flags = row.flags;
    int result = -3;
    // The entry point guards itself and takes the writer lock (entry_points.cc).
    if (row.handler)
        result = core::run_guarded(flags & TQ_SLOW, false, output,
                                   [&] { return row.handler(input, output); });
    *wrote = row.handler && (flags & TQ_SYNC_AFTER) && result != core::kBusy;
    gjson_add_int(output, "code", result);
    echo_api(path, input, output);
}

}  // namespace

namespace core {

void unlock_core_lock(void *lock) {
    unlock(static_cast<CoreLock>(reinterpret_cast<intptr_t>(lock)));
}

int busy_answer(json_object *output) {
    clear_answer(output);
    gjson_add_string(output, "msg", "busy");
    return kBusy;
}

CORE_PASSES_CANCELLATION int call_handler(api_handler_t handler, const char *path,
                                          json_object *input, json_object *output) {
    return tq::edge_pass(
        [&] {
            inject_fault(path);
            return core_call_handler_edge(handler, input, output);
        },
        [&](const char *what) {
            if (what)
                syslog(LOG_ERR, "[%5d] %s %s: %s\n", 391, "tq-sdk>>", path, what);
            else
                syslog(LOG_ERR, "[%5d] %s %s: unknown failure\n", 392, "tq-sdk>>", path);
            return fault_answer(output);
        });
}

CORE_PASSES_CANCELLATION int call_builtin(api_handler_t handler, const char *path, bool writer,
                                          json_object *input, json_object *output) {
    if (!writer) return call_handler(handler, path, input, output);
    return run_guarded(false, true, output, [&] {
        if (rollback::refuses(path, input)) return endpoints::fail(output, "busy", kBusy);
        return call_handler(handler, path, input, output);
    });
}

namespace {

// The plug-in part of dispatch, as a slow request; true when a plug-in handler ran. A reload
// and the "/modem/" paths hold the custom API lock; the plug-in's members come before
// "code" and "api".
CORE_PASSES_CANCELLATION bool dispatch_plugin(const char *path, json_object *input,
                                              json_object *output) {
    bool wrote = false;
    const bool serialised = std::strstr(path, "/modem/") || plugin_dir_changed();
    const int busy = run_guarded(true, false, output, [&] {
        if (!serialised) {
            wrote = custom_process(path, input, output);
            return 0;
        }
        return with_lock(CoreLock::custom_api, output, [&] {
            if (!reload_if_changed()) return busy_answer(output);
            wrote = custom_process(path, input, output);
            return 0;
        });
    });
    if (busy != 0) {
        gjson_add_int(output, "code", busy);
        echo_api(path, input, output);
    }
    return wrote;
}

}  // namespace

const ApiTableRow *find_row(const char *path) {
    if (!path) return nullptr;
    size_t count = 0;
    const ApiTableRow *rows = api_builtin_table(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].path, path) == 0) return &rows[i];
    return nullptr;
}

CORE_PASSES_CANCELLATION bool dispatch(const ApiTableRow *row, const char *path, json_object *input,
                                       json_object *output) {
    if (!row) return dispatch_plugin(path, input, output);
    bool wrote = false;
    dispatch_builtin(*row, path, input, output, &wrote);
    return wrote;
}

CORE_PASSES_CANCELLATION bool dispatch(const char *path, json_object *input, json_object *output) {
    return dispatch(find_row(path), path, input, output);
}

}  // namespace core

extern "C" void api_dispatcher_init(void) {
    if (g_list_api_dispatcher) return;
    list_head *head = list_init();
    if (!head) {
        std::printf("%s : can't allocate list", "api_dispatcher_init");
        return;
    }
    g_list_api_dispatcher = head;
    size_t count = 0;
    const ApiTableRow *rows = api_builtin_table(&count);
    for (size_t i = 0; i < count; ++i) {
        auto *b = static_cast<BuiltinEntry *>(std::calloc(1, sizeof(BuiltinEntry)));
        if (!b) {
            std::printf("%s %d malloc failed.\n", "api_dispatcher_init", 257);
            return;
        }
        api_dispatcher *e = &b->d;
        std::snprintf(e->path, sizeof e->path, "%s", rows[i].path);
        std::snprintf(e->method, sizeof e->method, "%s", rows[i].method);
        e->handler = rows[i].handler;
        b->flags = rows[i].flags;
        list_add_front(head, &e->node);
    }
}

extern "C" api_handler_t get_api_dispatcher_by_path(const char *path) {
    api_dispatcher *e = find_entry(g_list_api_dispatcher, path);
    return e ? e->handler : nullptr;
}

extern "C" api_handler_t get_custom_api_by_path(const char *path) {
    api_dispatcher *e = find_entry(g_list_api_custom_dispatcher, path);
    return e ? e->handler : nullptr;
}

extern "C" int api_dispatcher_process_req(const char *path, json_object *input,
                                          json_object *output) {
    bool wrote = false;
    if (const ApiTableRow *row = core::find_row(path)) {
        dispatch_builtin(*row, path, input, output, &wrote);
        return 0;
    }
    gjson_add_int(output, "code", -3);
    echo_api(path, input, output);
    return -1;
}

extern "C" void api_custom_lib_process_req(const char *path, json_object *input,
                                           json_object *output) {
    custom_process(path, input, output);
}

// Lists nothing when the plug-in list could not be had within the bound.
extern "C" void api_custom_lib_foreach_path(void (*fn)(const char *path, void *ctx), void *ctx) {
    if (!core::lock_within(CoreLock::plugin_list, core::lock_wait_ms())) return;
    pthread_cleanup_push(core::unlock_core_lock, lock_arg(CoreLock::plugin_list));
    if (list_head *head = g_list_api_custom_dispatcher) {
        tq_list_for_each(n, head) fn(tq_list_entry(n, api_dispatcher, node)->path, ctx);
    }
    pthread_cleanup_pop(1);
}

extern "C" void api_custom_lib_mtime_init(void) {
    time_t mtime = 0;
    if (plugin_dir_mtime(&mtime)) {
        std::lock_guard<std::mutex> lock(g_mtime_mu);
        g_st_mtime = mtime;
    }
}

extern "C" int api_custom_lib_changed(void) {
    time_t mtime = 0;
    if (!plugin_dir_mtime(&mtime)) return 1;
    std::lock_guard<std::mutex> lock(g_mtime_mu);
    if (mtime == g_st_mtime) return 0;
    g_st_mtime = mtime;
    return 1;
}

// Start-up and plug-ins: the list may be in use, so these wait for its readers, within the
// bound; a plug-in handler that calls one of them changes nothing.
extern "C" void api_custom_lib_init(void) {
    PluginListWriter writer(core::lock_wait_ms());
    if (writer.held()) init_locked();
}

extern "C" void load_custom_lib(const char *path) {
    PluginListWriter writer(core::lock_wait_ms());
    if (!writer.held()) return;
    if (!g_list_api_custom_dispatcher) g_list_api_custom_dispatcher = list_init();
    if (g_list_api_custom_dispatcher) load_locked(path);
}

extern "C" void api_custom_lib_deinit(void) {
    PluginListWriter writer(core::lock_wait_ms());
    if (writer.held()) deinit_locked();
}

extern "C" void router_get_app_name(const char *lib_path, struct json_object *array) {
    tq::CancelGuard no_cancel;
    tq::DlHandle lib(dlopen(lib_path, RTLD_LAZY));
    if (!lib) {
        syslog(LOG_INFO, "%d %s: dlopen(%s) failed\n", 2709, "tq-sdk>>", lib_path);
        return;
    }
    dlerror();
    auto name_of = reinterpret_cast<get_package_name_t>(dlsym(lib.get(), "get_package_name"));
    if (dlerror() != nullptr || !name_of) return;
    if (const char *name = name_of()) gjson_array_add_string(array, name);
}
