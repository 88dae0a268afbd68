/* Test plug-in whose handlers call the built-ins that let go of the writer lock while they
 * wait, as plug-ins may: "/test/pause" and "/test/modem/pause" call the one "what" names
 * ("pppoe": the PPPoE set-up, "join": a repeater join, "detect": the WAN detection of the
 * LAN switch, "bridge": the access-point switch); "/test/quick" and "/test/modem/quick"
 * answer at once. Built a second time as a VPN client plug-in (TQ_VPN_WRITES) whose status
 * calls writing built-ins. */
#include <json-c/json.h>
#include <string.h>

#include "tqapi_plugin.h"

int api_wan_access_set(struct json_object *input, struct json_object *output);
int api_repeater_join(struct json_object *input, struct json_object *output);
int api_wan_lan_switch(struct json_object *input, struct json_object *output);
int api_wan_cableconnected(struct json_object *input, struct json_object *output);
int api_router_language_set(struct json_object *input, struct json_object *output);
int switch_mode_to_bridge(const char *wan, const char *lan, struct json_object *output);

static void put(struct json_object *o, const char *key, const char *value) {
    json_object_object_add(o, key, json_object_new_string(value));
}

/* The built-in's answer under "inner", its code as the handler's own. */
static int call(int (*builtin)(struct json_object *, struct json_object *), struct json_object *in,
                struct json_object *out) {
    struct json_object *inner = json_object_new_object();
    int code = builtin(in, inner);
    json_object_object_add(inner, "code", json_object_new_int(code));
    json_object_object_add(out, "inner", inner);
    return code;
}

#ifdef TQ_VPN_WRITES
static int vpn_status(struct json_object *in, struct json_object *out) {
    struct json_object *lang = json_object_new_object();
    int code;
    (void)in;
    put(lang, "language", "EN");
    code = call(api_router_language_set, lang, out);
    json_object_put(lang);
    if (code != 0) return code;
    return call(api_wan_cableconnected, in, out);
}

static struct api_entity entities[] = {{"/ovpn/client/status", "post", vpn_status}};
#else
static int pause_in_builtin(struct json_object *in, struct json_object *out) {
    struct json_object *what = NULL, *secs = NULL, *args = json_object_new_object();
    const char *w =
        json_object_object_get_ex(in, "what", &what) ? json_object_get_string(what) : "";
    int code = -5;
    if (strcmp(w, "pppoe") == 0) {
        put(args, "proto", "pppoe");
        put(args, "username", "user");
        put(args, "password", "pw");
        code = call(api_wan_access_set, args, out);
    } else if (strcmp(w, "join") == 0) {
        put(args, "ssid", "UpstreamNet");
        put(args, "key", "Up5tream-Secret-Key");
        put(args, "mac", "02:11:22:33:44:66");
        put(args, "channel", "6");
        put(args, "device", "radio0");
        /* "seconds": how long the join waits for the supplicant. */
        put(args, "timeout",
            json_object_object_get_ex(in, "seconds", &secs) ? json_object_get_string(secs) : "3");
        code = call(api_repeater_join, args, out);
    } else if (strcmp(w, "detect") == 0) {
        put(args, "mode", "wan2lan");
        code = call(api_wan_lan_switch, args, out);
    } else if (strcmp(w, "bridge") == 0) {
        code = switch_mode_to_bridge("eth1", "eth0", out);
    }
    json_object_put(args);
    return code;
}

static int quick(struct json_object *in, struct json_object *out) {
    (void)in;
    put(out, "from", "quick");
    return 0;
}

static struct api_entity entities[] = {{"/test/pause", "post", pause_in_builtin},
                                       {"/test/modem/pause", "post", pause_in_builtin},
                                       {"/test/quick", "get", quick},
                                       {"/test/modem/quick", "get", quick}};
#endif

struct api_entity *get_api_entity(int *count) {
    *count = (int)(sizeof entities / sizeof entities[0]);
    return entities;
}
