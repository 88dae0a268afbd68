/* Stand-ins for the VPN client plug-ins. Built twice: TQ_LOADABLE answers the OpenVPN
 * client's status path; otherwise the library needs a symbol nobody defines, so the
 * dynamic loader refuses it. */
#include <json-c/json.h>
#include <stddef.h>

struct api_entity {
    const char *path;
    const char *method;
    int (*handler)(struct json_object *input, struct json_object *output);
};

struct api_entity *get_api_entity(int *count);

#ifdef TQ_LOADABLE
static int ovpn_status(struct json_object *input, struct json_object *output) {
    struct json_object *probe = NULL;
    json_object_object_add(output, "connected", json_object_new_boolean(1));
    if (json_object_object_get_ex(input, "probe", &probe))
        json_object_object_add(output, "probe", json_object_get(probe));
    return 0;
}
static struct api_entity entities[] = {{"/ovpn/client/status", "post", ovpn_status}};
#else
extern int tq_symbol_nobody_defines;
static int wg_status(struct json_object *input, struct json_object *output) {
    (void)input;
    (void)output;
    return tq_symbol_nobody_defines;
}
static struct api_entity entities[] = {{"/wireguard/client/status", "post", wg_status}};
#endif

struct api_entity *get_api_entity(int *count) {
    *count = 1;
    return entities;
}
