// The store's files: reading them, the save directory's change files and commit notes, the
// package locks, and writing a package file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "internal.hpp"
#include "tqio.hpp"

namespace tquci {

// ENOENT -> UCI_ERR_NOTFOUND, other failures -> UCI_ERR_IO.
int read_file(const std::string &path, std::string &out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? UCI_ERR_NOTFOUND : UCI_ERR_IO;
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return UCI_ERR_IO;
        }
        if (n == 0) return UCI_OK;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool make_dirs(const std::string &dir, mode_t mode) {
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), 0755))
        return false;
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

std::string dirname_of(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether two directory names name the same directory (however they are spelt).
static bool same_dir(const std::string &a, const std::string &b) {
    if (a == b) return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Each directory once, where it was first named, however often -p and -P name it (the
// save directory last): its changes would otherwise be applied twice.
std::vector<std::string> change_dirs(uci_context *ctx) {
    std::vector<std::string> dirs;
    auto named = [&](const std::string &d) {
        if (same_dir(d, ctx->savedir)) return true;
        for (const std::string &e : dirs)
            if (same_dir(d, e)) return true;
        return false;
    };
    for (const std::string &d : state(ctx).delta_dirs)
        if (!named(d)) dirs.push_back(d);
    dirs.emplace_back(ctx->savedir);
    return dirs;
}

std::string delta_path(uci_context *ctx, std::string_view dir, std::string_view package) {
    (void)ctx;
    std::string p(dir);
    p.push_back('/');
    p.append(package);
    return p;
}

// A commit is two steps: the new package file replaces the old, then the change file goes.
// Killed between them, the changes would be applied a second time on top of the file that
// already holds them (a list item added twice). So before the rename the commit leaves a
// note of the file it is about to write (its size and hash) and of how many bytes of the
// change file that file holds, and of that change file (its inode and the hash of those
// bytes); while the package file is that file and the change file that one, those bytes
// are done. A note left after the change file was already gone (killed between the two
// unlinks) names no change file that exists later, and is dropped.
std::string commit_note_path(uci_context *ctx, std::string_view package) {
    return std::string(ctx->savedir) + "/." + std::string(package) + ".commit";
}

static std::uint64_t text_hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Inode of the change file; 0 when there is none.
unsigned long long change_file_inode(uci_context *ctx, std::string_view package) {
    struct stat st;
    return ::stat(delta_path(ctx, ctx->savedir, package).c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string commit_note(std::string_view package_text, std::string_view changes,
                        unsigned long long change_inode) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%016llx %zu %zu %016llx %llu\n",
                  static_cast<unsigned long long>(text_hash(package_text)), package_text.size(),
                  changes.size(), static_cast<unsigned long long>(text_hash(changes)),
                  change_inode);
    return buf;
}

// Bytes at the start of the change file (text changes) that the package file (text) already
// holds: only while both are the files the note names.
std::size_t changes_done(uci_context *ctx, std::string_view package, std::string_view text,
                         std::string_view changes) {
    std::string note;
    if (read_file(commit_note_path(ctx, package), note) != UCI_OK) return 0;
    unsigned long long hash = 0, changes_hash = 0, inode = 0;
    std::size_t size = 0, done = 0;
    if (std::sscanf(note.c_str(), "%16llx %zu %zu %16llx %llu", &hash, &size, &done, &changes_hash,
                    &inode) != 5)
        return 0;
    if (size != text.size() || hash != text_hash(text) || done > changes.size() || inode == 0 ||
        inode != change_file_inode(ctx, package) ||
        changes_hash != text_hash(changes.substr(0, done)))
        return 0;
    return done;
}

// Under the exclusive lock: a note left by a killed commit is resolved, the change file
// keeping only what the package file does not hold yet.
int settle_commit_note(uci_context *ctx, std::string_view package) {
    std::string note_file = commit_note_path(ctx, package);
    struct stat st;
    if (::stat(note_file.c_str(), &st) != 0) return UCI_OK;
    std::string text;
    read_file(std::string(ctx->confdir) + "/" + std::string(package), text);
    std::string delta_file = delta_path(ctx, ctx->savedir, package);
    std::string delta;
    read_file(delta_file, delta);
    std::size_t done = changes_done(ctx, package, text, delta);
    if (done > 0) {
        delta.erase(0, done);
        bool ok = delta.empty() ? ::unlink(delta_file.c_str()) == 0 || errno == ENOENT
                                : tq::replace_file(delta_file, delta, {0600, false, nullptr});
        if (!ok) return UCI_ERR_IO;
    }
    return ::unlink(note_file.c_str()) == 0 || errno == ENOENT ? UCI_OK : UCI_ERR_IO;
}

// A commit killed before its rename leaves its temporary file (prefix and six characters);
// the next commit of the package (under its lock, so no temporary file of a live commit)
// removes them.
void remove_stray_temporaries(const std::string &dir, const std::string &prefix) {
    std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return;
    while (struct dirent *de = ::readdir(d.get())) {
        std::string_view n(de->d_name);
        if (n.size() == prefix.size() + 6 && n.substr(0, prefix.size()) == prefix)
            ::unlinkat(::dirfd(d.get()), de->d_name, 0);
    }
}

int PackageLock::acquire(uci_context *ctx, std::string_view package, bool exclusive) {
    std::string dir = ctx->savedir;
    // Pending changes may hold keys and passwords: the save dir is private.
    if (exclusive && !make_dirs(dir, 0700)) return UCI_ERR_IO;
    std::string path = dir + "/." + std::string(package) + ".lock";
    int flags = O_RDWR | O_CLOEXEC | (exclusive ? O_CREAT : 0);
    fd_ = Fd(::open(path.c_str(), flags, 0600));
    if (!fd_) {
        if (!exclusive && errno == ENOENT) return UCI_OK;
        return UCI_ERR_IO;
    }
    while (::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) return UCI_ERR_IO;
    }
    return UCI_OK;
}

int write_package(uci_context *ctx, uci_package *p) {
    if (!ctx || !p) return UCI_ERR_INVAL;
    std::string name = p->e.name;
    if (!valid_package(name)) return UCI_ERR_INVAL;
    std::string text;
    export_package(text, p, false, false);
    PackageLock lock;
    int rc = lock.acquire(ctx, name, true);
    if (rc != UCI_OK) return rc;
    std::string dir = ctx->confdir;
    std::string path = dir + "/" + name;
    remove_stray_temporaries(dir, "." + name + ".uci-");
    struct stat st;
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    std::string temp = dir + "/." + name + ".uci-";
    return tq::replace_file(path, text, {mode, true, temp.c_str()}) ? UCI_OK : UCI_ERR_IO;
}

std::size_t committed_change_bytes(uci_context *ctx, std::string_view package,
                                   std::string_view changes) {
    std::string text;
    if (read_file(std::string(ctx->confdir) + "/" + std::string(package), text) != UCI_OK) return 0;
    return changes_done(ctx, package, text, changes);
}

}  // namespace tquci
