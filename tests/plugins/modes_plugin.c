/* Test plug-in that reaches functions api exports, as plug-ins do: "/test/bridgemode" calls
 * the operating-mode switch wireless_bridge_mode with the number in "mode" (as the repeater
 * join does), "/test/updatessid" the access point step update_ssid with its request. */
#include <json-c/json.h>
#include <stdlib.h>

#include "tqapi_plugin.h"

int wireless_bridge_mode(int mode);
int update_ssid(struct json_object *input, struct json_object *output);

static int bridge_mode(struct json_object *in, struct json_object *out) {
    struct json_object *mode = NULL;
    (void)out;
    if (!json_object_object_get_ex(in, "mode", &mode)) return -5;
    return wireless_bridge_mode(atoi(json_object_get_string(mode)));
}

static struct api_entity entities[] = {{"/test/bridgemode", "get", bridge_mode},
                                       {"/test/updatessid", "post", update_ssid}};

struct api_entity *get_api_entity(int *count) {
    *count = 2;
    return entities;
}

const char *get_package_name(void) {
    return "pkg-modes";
}
