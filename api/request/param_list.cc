// The ordered parameter list. Plain malloc so that running out of memory is a refused
// put (a missing parameter), never an exception through the C callers.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/request/request.h"

namespace {

void free_entry(param_entry *e) noexcept {
    std::free(e->name);
    std::free(e->value);
    std::free(e);
}

}  // namespace

extern "C" param_list *param_list_create(void) {
    // Zeroed memory is already a valid empty list: null first and last, count and held 0, all
    // flags false.
    return static_cast<param_list *>(std::calloc(1, sizeof(param_list)));
}

extern "C" void param_list_free(param_list *list) {
    if (!list) return;
    for (param_entry *e = list->first; e;) {
        // The link is read before free_entry releases the entry holding it.
        param_entry *next = e->next;
        free_entry(e);
        e = next;
    }
    std::free(list);
}

extern "C" bool param_list_put(param_list *list, const char *name, const void *value, int size,
                               bool replace) {
    if (!list || !name || !value || size < 1) return false;
    char *name_copy = strdup(name);
    char *value_copy = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    auto *e = static_cast<param_entry *>(std::malloc(sizeof(param_entry)));
    // All three allocations are checked before the list is touched, so a failure also keeps the
    // entries that replace would have removed.
    if (!name_copy || !value_copy || !e) {
        std::free(name_copy);
        std::free(value_copy);
        std::free(e);
        return false;
    }
    std::memcpy(value_copy, value, static_cast<size_t>(size));
    *e = param_entry{name_copy, value_copy, size, nullptr};

    // Removal follows the copying, so value may point into an entry being replaced. The new entry
    // goes to the end, not to the old one's position.
    if (replace) param_list_remove(list, name);
    if (list->last)
        list->last->next = e;
    else
        list->first = e;
    list->last = e;
    ++list->count;
    return true;
}

extern "C" bool param_list_put_str(param_list *list, const char *name, const char *text,
                                   bool replace) {
    if (!text) return false;
    size_t n = std::strlen(text) + 1;
    // Checked before the cast to int; the size counts the terminating zero.
    if (n > static_cast<size_t>(INT_MAX)) return false;
    return param_list_put(list, name, text, static_cast<int>(n), replace);
}

extern "C" bool param_list_put_int(param_list *list, const char *name, int number, bool replace) {
    char text[21];
    std::snprintf(text, sizeof text, "%d", number);
    return param_list_put_str(list, name, text, replace);
}

// The pointer belongs to the list and is valid until that entry is removed or the list freed.
extern "C" const char *param_list_get_str(const param_list *list, const char *name) {
    if (!list || !name) return nullptr;
    for (const param_entry *e = list->first; e; e = e->next)
        if (std::strcmp(e->name, name) == 0) return e->value;
    return nullptr;
}

extern "C" int param_list_remove(param_list *list, const char *name) {
    if (!list || !name) return 0;
    int removed = 0;
    param_entry *prev = nullptr;
    for (param_entry *e = list->first; e;) {
        param_entry *next = e->next;
        if (std::strcmp(e->name, name) == 0) {
            if (prev)
                prev->next = next;
            else
                list->first = next;
            // Removing the tail moves last back to the previous kept entry, or to null when none
            // is left, which is what param_list_put tests for an empty list.
            if (list->last == e) list->last = prev;
            free_entry(e);
            --list->count;
            ++removed;
        } else {
            // prev advances only over kept entries, so neighbouring matches unlink correctly:
            // removing b from a, b, b, c ends with a linked to c.
            prev = e;
        }
        e = next;
    }
    // parse_multipart reads the base path only while this flag is set, so the flag must go with
    // the entry; otherwise a client's field of that name would be taken for it.
    if (removed && std::strcmp(name, Q_UPLOAD_BASEPATH) == 0) list->upload_options = false;
    return removed;
}
