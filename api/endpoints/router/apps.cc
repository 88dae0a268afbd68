// The installed applications (plug-in libraries) and the paths their plug-ins serve.
#include <dirent.h>
#include <json-c/json.h>

#include <string>
#include <string_view>

#include "api/core/core.h"
#include "api/endpoints/handlers.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

int handlers::api_router_getapplist(struct json_object *, struct json_object *output) {
    json_object *apps = json_object_new_array();
    const std::string dir = tq_root_path(API_PLUGIN_DIR);
    if (tq::DirStream d(opendir(dir.c_str())); d) {
        while (struct dirent *ent = readdir(d.get())) {
            std::string_view name = ent->d_name;
            if (name.size() >= 3 && name.substr(name.size() - 3) == ".so")
                router_get_app_name((dir + "/" + ent->d_name).c_str(), apps);
        }
    }
    gjson_add_object(output, "applist", apps);
    return 0;
}

int handlers::api_custom_getcustomapiinfo(struct json_object *, struct json_object *output) {
    json_object *apis = json_object_new_array();
    api_custom_lib_foreach_path(
        [](const char *path, void *array) {
            json_object *item = json_object_new_object();
            gjson_add_string(item, "path", path);
            gjson_array_add(static_cast<json_object *>(array), item);
        },
        apis);
    gjson_add_object(output, "apis", apis);
    return 0;
}
