// Move-only owners of C handles. release() hands the handle over without freeing it;
// reset() frees it (and takes a new one).
#ifndef TQOWNER_HPP
#define TQOWNER_HPP

#include <dirent.h>
#include <dlfcn.h>
#include <json-c/json.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>
#include <utility>

#include "tqcancel.hpp"
#include "tqutil.h"

namespace tq {

template <typename T, auto Release, T Empty = T{}>
class Owner {
  public:
    Owner() = default;
    explicit Owner(T v) noexcept : v_(v) {}
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    Owner(Owner &&o) noexcept : v_(std::exchange(o.v_, Empty)) {}
    Owner &operator=(Owner &&o) noexcept {
        if (this != &o) {
            reset();
            v_ = std::exchange(o.v_, Empty);
        }
        return *this;
    }
    ~Owner() { reset(); }

    T get() const noexcept { return v_; }
    template <typename U = T, typename = std::enable_if_t<std::is_pointer_v<U>>>
    U operator->() const noexcept {
        return v_;
    }
    explicit operator bool() const noexcept { return v_ != Empty; }
    T release() noexcept { return std::exchange(v_, Empty); }
    void reset(T v = Empty) noexcept {
        if (v_ != Empty) Release(v_);
        v_ = v;
    }

  private:
    T v_ = Empty;
};

// close() is a cancellation point: a cancel pending when a destructor closes must wait
// for the next point outside it (glibc unwinding out of a destructor ends the process).
inline void close_fd(int fd) noexcept {
    tq::CancelGuard no_cancel;
    ::close(fd);
}
inline void put_json(json_object *o) noexcept {
    json_object_put(o);
}
inline void close_dir(DIR *d) noexcept {
    closedir(d);
}
inline void close_dl(void *h) noexcept {
    dlclose(h);
}
inline void free_uci(uci_context *c) noexcept {
    guci2_free(c);
}
template <typename T>
inline void free_mem(T *p) noexcept {
    std::free(p);
}

using UniqueFd = Owner<int, close_fd, -1>;
using JsonPtr = Owner<json_object *, put_json>;
using DirStream = Owner<DIR *, close_dir>;
using DlHandle = Owner<void *, close_dl>;
using UciContext = Owner<uci_context *, free_uci>;
// Memory from malloc (texts the C interfaces hand over, blocks of calloc).
template <typename T>
using Malloced = Owner<T *, free_mem<T>>;
using MallocText = Malloced<char>;

}  // namespace tq

#endif
