// What one request may hold (request.h: REQ_MEMORY_LIMIT, REQ_MEMBER_LIMIT), and memory
// given back once a large one ended.
#ifndef API_REQUEST_LIMITS_HPP
#define API_REQUEST_LIMITS_HPP

#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "api/request/request.h"

namespace request {

// Whether one more field of n bytes (name and value) may be stored in list. It is
// charged against the memory budget; past the member cap the list is marked too_many.
// false: decoding stops there.
inline bool admit_field(param_list *list, std::size_t n) {
    if (list->count >= REQ_MEMBER_LIMIT) {
        list->too_many = true;
        return false;
    }
    const std::size_t cost = n + REQ_FIELD_CHARGE;
    if (list->held > REQ_MEMORY_LIMIT || cost > REQ_MEMORY_LIMIT - list->held) return false;
    list->held += cost;
    return true;
}

// Set once at start: blocks of 64 KiB and more (a body, a large field) are mapped on their
// own and unmapped when freed. glibc would otherwise raise that threshold after the first
// such block and then keep each worker's arena at its peak: malloc_trim does not shrink
// the top of a thread's arena. musl's allocator maps large blocks by itself.
inline void keep_little_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

// Gives back what a large request left free in the arenas (glibc; musl does by itself).
inline void release_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace request

#endif
