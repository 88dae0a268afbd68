// Sessions: the 340-byte record in /tmp/tq_session_<id>, the session cookie, the sweep.
#include <errno.h>
#include <fcgiapp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/core/caller.hpp"
#include "api/core/core.h"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"

// The file layout is the record's layout; it must be the same on the 32-bit target.
static_assert(offsetof(session_info, id) == 0);
static_assert(offsetof(session_info, logged) == 64);
static_assert(offsetof(session_info, token) == 72);
static_assert(offsetof(session_info, last_access) == 328);
static_assert(offsetof(session_info, reserved) == 332);
static_assert(sizeof(session_info) == 340);
#if defined(__mips__)
// The device's C library has a 64-bit time_t; the target build must model it.
static_assert(sizeof(time_t) == 8);
#endif

namespace {

constexpr size_t kRecordSize = 340;
constexpr const char *kSessionPrefix = "/tmp/tq_session_";
// Temporary files of session_write: never taken for a session file by name.
constexpr const char *kTempPrefix = ".tq_session_";
constexpr uint32_t kSweepIdleSeconds = 600;
constexpr int kSweepEverySeconds = 60;

std::string session_device_path(const char *id) {
    return std::string(kSessionPrefix) + id;
}

void encode(const session_info &rec, unsigned char *buf) {
    std::memcpy(buf + 0, rec.id, 64);
    std::memcpy(buf + 64, rec.logged, 8);
    std::memcpy(buf + 72, rec.token, 256);
    std::memcpy(buf + 328, &rec.last_access, 4);
    std::memcpy(buf + 332, rec.reserved, 8);
}

void decode(const unsigned char *buf, session_info &rec) {
    std::memcpy(rec.id, buf + 0, 64);
    std::memcpy(rec.logged, buf + 64, 8);
    std::memcpy(rec.token, buf + 72, 256);
    std::memcpy(&rec.last_access, buf + 328, 4);
    std::memcpy(rec.reserved, buf + 332, 8);
    // A damaged file must not leave a text without its end.
    rec.id[sizeof rec.id - 1] = '\0';
    rec.logged[sizeof rec.logged - 1] = '\0';
    rec.token[sizeof rec.token - 1] = '\0';
}

// Reads one whole record (a short file leaves the rest zero). False when it cannot open.
bool read_record(const std::string &host_path, session_info &rec) {
    tq::UniqueFd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    unsigned char buf[kRecordSize] = {};
    size_t got = 0;
    while (got < kRecordSize) {
        ssize_t n = ::read(fd.get(), buf + got, kRecordSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    decode(buf, rec);
    return true;
}

// Serialises deleting a session file with replacing it, so that "exists, then write"
// cannot interleave with a logout; also guards the bound's queue. Never held for more
// than one small file operation.
std::mutex g_files_mu;
// Ids of the never-logged-in sessions this process created, oldest first (a vector: the
// bound moves at most 1,024 short strings on a new session, in less code than a deque).
std::vector<std::string> g_new_ids;

bool file_exists(const std::string &host_path) {
    struct stat st;
    return ::lstat(host_path.c_str(), &st) == 0;
}

// The session directory g_new_ids was filled for (the root the process runs on).
std::string g_new_ids_dir;

// Called with g_files_mu held, once for the process's session directory: the never
// logged-in sessions an earlier run left count against the bound, oldest first (except
// the one being tracked).
void load_new_ids_locked(const char *tracked) {
    const std::string dir = tq_root_path("/tmp/");
    if (dir == g_new_ids_dir) return;
    g_new_ids_dir = dir;
    g_new_ids.clear();
    std::vector<std::pair<uint32_t, std::string>> found;
    tq::DirStream d(::opendir(dir.c_str()));
    const size_t prefix = std::strlen("tq_session_");
    while (struct dirent *e = d ? ::readdir(d.get()) : nullptr) {
        const char *id = e->d_name + prefix;
        if (std::strncmp(e->d_name, "tq_session_", prefix) != 0 || !is_session_id(id) ||
            std::strcmp(id, tracked) == 0)
            continue;
        session_info rec{};
        if (read_record(dir + e->d_name, rec) && std::strcmp(rec.logged, "1") != 0)
            found.emplace_back(rec.last_access, id);
    }
    std::sort(found.begin(), found.end());
    for (auto &f : found) g_new_ids.push_back(std::move(f.second));
}

// Called with g_files_mu held: a new session enters the bound; the oldest beyond it is
// removed unless it has logged in meanwhile.
void track_new_locked(const char *id) {
    try {
        load_new_ids_locked(id);
        g_new_ids.emplace_back(id);
    } catch (...) {
        return;  // untracked: the sweep still removes it
    }
    while (g_new_ids.size() > SESSION_NEW_BOUND) {
        const std::string host = tq_root_path(session_device_path(g_new_ids.front().c_str()));
        g_new_ids.erase(g_new_ids.begin());
        session_info rec{};
        if (read_record(host, rec) && std::strcmp(rec.logged, "1") != 0) ::unlink(host.c_str());
    }
}

bool tracked_locked(const char *id) {
    for (auto it = g_new_ids.rbegin(); it != g_new_ids.rend(); ++it)
        if (*it == id) return true;
    return false;
}

bool is_hex_lower(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

extern "C" int is_session_id(const char *text) {
    if (!text) return 0;
    for (int i = 0; i < SESSION_ID_LEN; ++i)
        if (!is_hex_lower(text[i])) return 0;
    return text[SESSION_ID_LEN] == '\0';
}

extern "C" void session_new_id(session_info *rec) {
    // generate_token draws from getrandom(2) and gives lowercase hex, longer than an id.
    tq::MallocText token(generate_token());
    if (!token || std::strlen(token.get()) < SESSION_ID_LEN) {
        // Without a source of randomness no id may be handed out that others can guess.
        syslog(LOG_ERR, "[%5d] %s no random source for session ids\n", 390, "tq-sdk>>");
        std::abort();
    }
    std::memcpy(rec->id, token.get(), SESSION_ID_LEN);
    rec->id[SESSION_ID_LEN] = '\0';
}

extern "C" int session_read(session_info *rec, const char *path) {
    int exists = cmm_check_file_is_exist(path);
    if (!exists) return 0;
    const std::string host = tq_root_path(path);
    if (!read_record(host, *rec)) return 0;
    // A record without its id was being written by a peer without atomic replacement:
    // give it a moment.
    for (int i = 0; i < 3 && rec->id[0] == '\0'; ++i) {
        if (!read_record(host, *rec)) return 0;
        struct timespec ts = {0, 100 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return exists;
}

extern "C" int session_write(const session_info *rec) {
    if (!is_session_id(rec->id)) return 0;
    const std::string path = tq_root_path(session_device_path(rec->id));
    // Beside the other sessions under a name the sweeper knows; 0600, as the file holds
    // the login token.
    const std::string temp = tq_root_path("/tmp/") + kTempPrefix + rec->id + ".";
    unsigned char buf[kRecordSize];
    encode(*rec, buf);
    if (!tq::replace_file(path, std::string_view(reinterpret_cast<const char *>(buf), sizeof buf),
                          {0600, false, temp.c_str()})) {
        syslog(LOG_ERR, "create %s failed.\n", path.c_str());
        return 0;
    }
    return 1;
}

extern "C" int session_delete(const char *id) {
    if (is_session_id(id)) {
        std::lock_guard<std::mutex> lock(g_files_mu);
        ::unlink(tq_root_path(session_device_path(id)).c_str());
    }
    return 1;
}

extern "C" int session_save(const session_info *rec, int created) {
    if (!is_session_id(rec->id)) return 0;
    std::lock_guard<std::mutex> lock(g_files_mu);
    if (!file_exists(tq_root_path(session_device_path(rec->id))) &&
        !(created && tracked_locked(rec->id)))
        return 0;
    return session_write(rec);
}

extern "C" uint32_t session_idle_seconds(uint32_t last_access, time_t now) {
    return static_cast<uint32_t>(static_cast<uint64_t>(now)) - last_access;
}

extern "C" int session_restore(const char *cookie_id, session_info *rec) {
    const time_t now = std::time(nullptr);
    if (is_session_id(cookie_id) && session_read(rec, session_device_path(cookie_id).c_str())) {
        if (session_idle_seconds(rec->last_access, now) > SESSION_REFRESH_AFTER) {
            rec->last_access = static_cast<uint32_t>(static_cast<uint64_t>(now));
            std::snprintf(rec->id, sizeof rec->id, "%s", cookie_id);
            session_save(rec, 0);
        }
        return 0;
    }
    std::memset(rec, 0, sizeof *rec);
    session_new_id(rec);
    rec->last_access = static_cast<uint32_t>(static_cast<uint64_t>(now));
    std::lock_guard<std::mutex> lock(g_files_mu);
    session_write(rec);
    track_new_locked(rec->id);
    return 1;
}

extern "C" void set_cookie(const char *name, const char *value, const char *path,
                           FCGX_Stream *out) {
    std::string text = std::string(name) + "=" + value + "; path=" + path;
    FCGX_FPrintF(out, "Set-Cookie: %s\r\n", text.c_str());
}

extern "C" void session_sweep(time_t now) {
    static std::mutex mu;
    static time_t last = 0;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (last != 0 && now - last < kSweepEverySeconds && now >= last) return;
        last = now;
    }
    const std::string dir = tq_root_path("/tmp/");
    tq::DirStream d(::opendir(dir.c_str()));
    if (!d) return;
    const size_t session_len = std::strlen("tq_session_");
    while (struct dirent *e = ::readdir(d.get())) {
        const char *name = e->d_name;
        std::string full = dir + name;
        if (std::strncmp(name, "tq_session_", session_len) == 0 &&
            is_session_id(name + session_len)) {
            session_info rec{};
            // Held from the read to the removal: a login saved in between must survive.
            std::lock_guard<std::mutex> lock(g_files_mu);
            if (!read_record(full, rec)) continue;
            if (std::strcmp(rec.logged, "1") != 0 &&
                session_idle_seconds(rec.last_access, now) > kSweepIdleSeconds)
                ::unlink(full.c_str());
        } else if (std::strncmp(name, kTempPrefix, std::strlen(kTempPrefix)) == 0) {
            // Left behind by a writer that died between create and rename.
            struct stat st;
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                now - st.st_mtime > kSweepIdleSeconds)
                ::unlink(full.c_str());
        }
    }
}

namespace {
thread_local bool t_caller_logged_in = false;
}  // namespace

namespace core {

bool caller_logged_in() {
    return t_caller_logged_in;
}
void set_caller_logged_in(bool logged_in) {
    t_caller_logged_in = logged_in;
}

}  // namespace core
