// The saved upstream networks, the station's state and its on/off switch.
#include <json-c/json.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/network/wan.h"
#include "api/endpoints/wireless/wireless.h"
#include "tqowner.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

using SavedList = tq::Owner<list_head *, wifi_deinit_saved_hotspot_list>;
using Setting = tq::Malloced<wifi_setting>;

constexpr size_t kStatusSize = 1200;

// The value after the first "name=" found in text, to the end of its line and cut to
// limit characters; "" when there is none. SSIDs may hold blanks: the whole line counts.
std::string status_member(std::string_view text, std::string_view name, size_t limit) {
    size_t at = text.find(name);
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + name.size());
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    return std::string(rest.substr(0, limit));
}

// The network the station is connected to, from the supplicant's status.
int connected_ssid(json_object *output) {
    if (!wifi_check_wpa_is_running()) return 0;
    bool attached = false;
    for (int attempt = 0; attempt < 5 && !attached; ++attempt) {
        attached = gcli_init_n_attach() == 0;
        if (!attached) sleep(1);
    }
    if (!attached) return 0;
    char reply[kStatusSize] = "";
    // The control protocol's commands are upper case; "status" is an unknown command.
    const char *words[] = {"STATUS"};
    gcli_send_requst(1, words, reply, sizeof reply);
    gcli_free();
    const std::string_view text = reply;
    if (text.find("ssid") == std::string_view::npos ||
        text.find("=COMPLETED") == std::string_view::npos)
        return 0;
    const std::string bssid = status_member(text, "bssid=", 19);
    const std::string_view after = text.size() > 24 ? text.substr(24) : std::string_view();
    endpoints::add(output, "ssid", status_member(after, "ssid=", 32));
    endpoints::add(output, "bssid", bssid);
    endpoints::add(output, "encrption", status_member(after, "key_mgmt=", 31));
    endpoints::add(output, "ip", status_member(after, "ip_address=", 15));
    return 0;
}

}  // namespace

int handlers::api_repeater_manager_list(json_object *input, json_object *output) {
    (void)input;
    SavedList saved(list_init());
    if (!saved) return 0;
    wifi_read_saved_hotspot_from_config(saved.get(), "ssids");
    tq::JsonPtr wifis(json_object_new_array());
    tq_list_for_each(n, saved.get()) {
        const wifi_setting *s = tq_list_entry(n, wifi_setting, node);
        json_object *o = json_object_new_object();
        gjson_add_string(o, "ssid", s->ssid);
        gjson_add_string(o, "bssid", s->bssid);
        gjson_add_string(o, "key", s->key);
        gjson_add_string(o, "encryption", s->encryption);
        gjson_add_boolean(o, "wds", s->wds != 0);
        gjson_add_string(o, "channel", s->channel);
        gjson_add_string(o, "device", s->device);
        gjson_add_string(o, "identity", s->identity);
        gjson_array_add(wifis.get(), o);
    }
    gjson_add_object(output, "wifis", wifis.release());
    return 0;
}

int handlers::api_repeater_manager_remove(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "ssid")) return r;
    if (int r = endpoints::required(input, output, "mac")) return r;
    const std::string ssid = endpoints::text(input, "ssid"), mac = endpoints::text(input, "mac");
    SavedList saved(list_init());
    if (!saved) return -11;
    wifi_read_saved_hotspot_from_config(saved.get(), "ssids");
    bool found = false;
    tq_list_for_each(n, saved.get()) {
        const wifi_setting *s = tq_list_entry(n, wifi_setting, node);
        found = found || (s->bssid == mac && s->ssid == ssid);
    }
    Setting setting(
        wifi_init_setting_struct(ssid.c_str(), mac.c_str(), "", "", "", 0, "", 0, 0, "", ""));
    if (found && setting) {
        syslog(LOG_INFO, "[%5d] %s remove %s from /etc/config/ssids.\n", 737, "tq-sdk>>",
               ssid.c_str());
        wifi_remove_from_saved_ssids(setting.get());
    }
    return 0;
}

int handlers::api_repeater_manager_update(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "ssid")) return r;
    if (int r = endpoints::required(input, output, "mac")) return r;
    if (int r = endpoints::required(input, output, "key")) return r;
    return 0;
}

extern "C" int get_connected_ssid(json_object *, json_object *output) {
    return endpoints::c_edge("get_connected_ssid", endpoints::kFailedInside,
                             [&] { return connected_ssid(output); });
}

int handlers::api_repeater_getconnected(json_object *, json_object *output) {
    return connected_ssid(output);
}

int handlers::api_repeater_info(json_object *input, json_object *output) {
    (void)input;
    if (!wifi_check_sta_is_configed())
        return endpoints::fail(output, "sta not configed properly", -108);
    if (!wifi_check_repeater_is_connected(nullptr)) {
        gjson_add_boolean(output, "connected", 0);
        return -108;
    }
    gjson_add_boolean(output, "enabled", wifi_check_sta_is_enable());
    Setting setting(wifi_read_default_config());
    if (setting) {
        gjson_add_string(output, "ssid", setting->ssid);
        gjson_add_string(output, "encryp", setting->encryption);
        gjson_add_string(output, "channel", setting->channel);
        gjson_add_string(output, "mac", setting->bssid);
        wan::read_if_status(wifi_check_is_enable_wds(setting.get()) ? "lan" : "wwan", output);
    }
    const char *ip = gjson_get_string(output, "ip");
    gjson_add_boolean(output, "connected", ip && *ip);
    return 0;
}

int handlers::api_repeater_enable(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "enable", "enable command")) return r;
    if (int r = endpoints::required(input, output, "ssid")) return r;
    tq::Uci uci;
    if (uci.get("wireless.sta.ssid", 33) != endpoints::text(input, "ssid"))
        return endpoints::fail(output, "ssid check failed", -99);
    if (gjson_get_boolean(input, "enable")) {
        uci.set("wireless.sta.disabled", "0");
        uci.commit("wireless");
        repeater_mgmt_enable();
    } else {
        uci.remove("wireless.sta");
        uci.commit("wireless");
        repeater_mgmt_disable();
        if (endpoints::router_is({"larch"})) fork_exec2("ifconfig apcli0 down");
    }
    uci.reset();
    sync();
    fork_exec2("wifi reload >/dev/null 2>/dev/null");
    return 0;
}
