// Upload options and the removal of upload leftovers.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "api/request/request.h"
#include "tqowner.hpp"
#include "tqpath.hpp"

namespace {

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

int remove_one(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

// As "rm -r": depth first, symbolic links removed, never followed.
void remove_tree(const std::string &path) {
    nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int clear_old_uploads(const char *dir, int seconds) {
    if (seconds < 1) return -1;
    if (!dir) return 0;
    try {
        const std::string base = tq_root_path(dir);
        tq::DirStream d(opendir(base.c_str()));
        if (!d) return 0;
        const time_t limit = time(nullptr) + seconds;
        int removed = 0;
        while (const dirent *e = readdir(d.get())) {
            if (!starts_with(e->d_name, "q_")) continue;
            std::string path = base + "/" + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && st.st_mtime < limit && ::remove(path.c_str()) == 0)
                ++removed;
        }
        return removed;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

extern "C" param_list *set_upload_option(param_list *list, const char *base_dir, int clear_old) {
    const bool created = !list;
    if (created) list = param_list_create();
    if (!list) return nullptr;
    bool usable = false;
    if (base_dir) {
        char real[4096];
        tq_path(base_dir, real, sizeof real);
        usable = access(real, R_OK | W_OK | X_OK) == 0 &&
                 !(clear_old > 0 && clear_old_uploads(base_dir, clear_old) < 0);
    }
    if (!usable) {
        if (created) param_list_free(list);
        return nullptr;
    }
    if (param_list_put_str(list, Q_UPLOAD_BASEPATH, base_dir, true)) list->upload_options = true;
    param_list_put_int(list, Q_UPLOAD_CLEAROLD, clear_old, true);
    return list;
}

// Done in the process rather than by "rm" through a shell: no fork from a threaded
// process, and the root prefix never has to be quoted into a command line.
extern "C" void free_trash_files(void) {
    try {
        const std::string tmp = tq_root_path("/tmp");
        tq::DirStream d(opendir(tmp.c_str()));
        if (!d) return;
        while (const dirent *e = readdir(d.get())) {
            if (starts_with(e->d_name, "q_"))
                remove_tree(tmp + "/" + e->d_name);
            else if (starts_with(e->d_name, "lighttpd-upload-"))
                ::unlink((tmp + "/" + e->d_name).c_str());
        }
    } catch (const std::bad_alloc &) {
    }
}
