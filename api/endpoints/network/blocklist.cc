// "/client/blocklist": the MAC addresses "/client/block" has blocked, whether or not the
// device is on the network now (the client list shows only those that are).
#include <json-c/json.h>

#include <string>
#include <vector>

#include "api/endpoints/handlers.hpp"
#include "tquci.hpp"
#include "tqutil.h"

int handlers::api_client_blocklist(json_object *, json_object *output) {
    std::vector<std::string> macs;
    {
        tq::Uci uci;
        const std::string name = uci.find_section("tq_firewall.@access.name", "mac_block");
        if (!name.empty())
            macs = uci.values(("tq_firewall." + name + ".mac").c_str()).value_or(macs);
    }
    json_object *list = json_object_new_array();
    if (!list) return -11;
    for (const std::string &mac : macs)
        json_object_array_add(list, json_object_new_string(mac.c_str()));
    json_object_object_add(output, "macs", list);
    return 0;
}
