/* The list form shared by the API tables, the login-exception list and the wireless
 * core's lists: a circular doubly linked list with a separate head node. Entries embed
 * their node after their data; inserting puts the entry right after the head. */
#ifndef TQLIST_H
#define TQLIST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct list_head {
    struct list_head *next;
    struct list_head *prev;
};

/* A new empty list head (malloc), or NULL when out of memory. Freed with free(). */
struct list_head *list_init(void);

static inline void list_add_front(struct list_head *head, struct list_head *node) {
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}

static inline void list_unlink(struct list_head *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
}

static inline int list_is_empty(const struct list_head *head) {
    return head->next == head;
}

#define tq_list_entry(ptr, type, member) ((type *)((char *)(ptr)-offsetof(type, member)))

/* Walks the list from the first node to the last, pos naming each node in turn. The body
 * must not unlink pos. */
#define tq_list_for_each(pos, head) \
    for (struct list_head *pos = (head)->next; pos != (head); pos = pos->next)

/* The same where the body may unlink and free pos: the next node is read before it runs. */
#define tq_list_for_each_safe(pos, head)                                               \
    for (struct list_head *pos = (head)->next, *pos##_next = pos->next; pos != (head); \
         pos = pos##_next, pos##_next = pos->next)

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
