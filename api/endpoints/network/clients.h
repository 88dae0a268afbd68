/* Client list and block list: what other parts of api use. */
#ifndef API_ENDPOINTS_NETWORK_CLIENTS_H
#define API_ENDPOINTS_NETWORK_CLIENTS_H

#include <stdint.h>

#include "tqlist.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct json_object;

/* One client of the private-driver list (made by get_ip_from_arp_map). */
struct client_info {
    int32_t state; /* always -1 */
    int32_t link;  /* 1 = LAN */
    char ip[16];
    char mac[18];
    char name[66];
    struct list_head links;
};

/* Each adds "clients": 0, or -11 when the list cannot be made (also when it failed
 * inside). */
int router_get_clients_for_opendrv(struct json_object *input, struct json_object *output);
int router_get_clients_for_mt76x8_private(struct json_object *input, struct json_object *output);
/* Puts a client_info for every complete, learnt, not link-local br-lan ARP entry at the
 * front of the list (the list ends up in reverse table order). Returns 0, also when it
 * failed inside (the list then holds what was found until then). */
int get_ip_from_arp_map(struct list_head *head);
/* Frees every client_info of the list and the head; nothing for NULL. */
void clients_list_deinit(struct list_head *head);
/* 1 when br-lan's ageing time reads exactly "180.00", else 0 (also when the check failed
 * inside). */
int check_ageing_time_is_ok(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
