// Single router settings: time zone, slide switch, cloud connector, language, owner,
// neighbour flush and the VPN clients' status.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json-c/json.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/core/caller.hpp"
#include "api/core/core.h"
#include "api/core/locks.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/router/admin_util.hpp"
#include "tqcancel.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

using endpoints::fail;

// The owner's name: what the web interface shows, whole.
constexpr std::size_t kOwnerMax = 64;

// The zone table, where the older interface kept it.
constexpr const char *kZoneTable = "/usr/share/tqweb1/bin/tzdata.lua";

// Replaces the TZ file in one step, so that a reader sees the old text or the new one.
// Each writer has its own temporary file: two settings at once never mix their texts.
bool write_tz_file(const std::string &tz) {
    // Every program of the device reads the zone, not only root.
    return tq::replace_file(tq_root_path("/tmp/TZ"), tz + "\n", {0644});
}

}  // namespace

int handlers::api_router_timezone_get(json_object *, json_object *output) {
    char now[50] = {};
    getUciReturn("date", now, sizeof now);

    std::string zone, autotz;
    {
        tq::Uci uci;
        zone = uci.get("system.@system[0].zonename", 50);
        autotz = uci.get("tqconfig.general.autotimezone", 10);
    }
    if (autotz.empty()) {
        core::WriterHold write;
        tq::Uci uci;
        if (write.held() && uci.get("tqconfig.general.autotimezone", 10).empty()) {
            uci.set("tqconfig.general.autotimezone", "1");
            uci.commit("tqconfig");
        }
    }
    sync();

    gjson_add_string(output, "systemtime", now);
    endpoints::add(output, "zonename", admin::blanks_to_underscores(zone));
    gjson_add_boolean(output, "autotimezone", autotz != "0");
    return 0;
}

int handlers::api_router_timezone_set(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "timezone")) return r;
    const std::string zone = endpoints::text(input, "timezone");

    auto tz = admin::tz_lookup(tq::read_file(tq_root_path(kZoneTable)).value_or(""), zone);
    if (!tz) return fail(output, "timezone invalid", -4);

    {
        tq::Uci uci;
        uci.set("system.@system[0].zonename", zone.c_str());
        uci.set("system.@system[0].timezone", tz->c_str());
        if (gjson_get_boolean(input, "autotimezoneenabled")) {
            uci.set("tqconfig.general.autotimezone", "1");
            uci.commit("tqconfig");
        }
        uci.commit("system");
    }
    sync();

    // TZ texts such as <+0330>-3:30 hold shell syntax: written directly, never echoed.
    write_tz_file(*tz);
    execCommand("date -k");
    return 0;
}

int handlers::api_router_timezone_list(json_object *, json_object *output) {
    const std::string table = tq::read_file(tq_root_path(kZoneTable)).value_or("");
    json_object *list = json_object_new_array();
    if (!list) return -11;
    admin::for_each_zone(table, [&](std::string_view name, std::string_view tz) {
        if (!tz.empty())
            json_object_array_add(list, json_object_new_string_len(name.data(), int(name.size())));
        return true;
    });
    json_object_object_add(output, "zones", list);
    return 0;
}

int handlers::api_router_switch_get(json_object *, json_object *output) {
    if (std::strcmp(get_model_name(), "hazel") == 0) return -17;
    std::string enable, function;
    {
        tq::Uci uci;
        enable = uci.get("tqconfig.switch_button.enable", 32);
        function = uci.get("tqconfig.switch_button.function", 32);
    }
    if (enable == "1") {
        gjson_add_boolean(output, "enabled", 1);
        endpoints::add(output, "mode", function);
    } else {
        gjson_add_boolean(output, "enabled", 0);
    }
    return 0;
}

int handlers::api_router_switch_set(json_object *input, json_object *) {
    tq::Uci uci;
    if (!uci) return -11;
    const char *mode = gjson_get_string(input, "mode");
    if (!mode) return -5;

    bool vpn = std::strcmp(mode, "vpn") == 0, wg = std::strcmp(mode, "wg") == 0;
    if (vpn) {
        std::string profile = uci.get("tqconfig.openvpn.ovpn", 1024);
        struct stat st {};
        if (profile.empty() || stat(admin::device_path(profile).c_str(), &st) != 0) return -301;
    } else if (wg) {
        if (uci.get("wireguard.@proxy[0].main_server", 40) == "nil") return -301;
    }

    uci.set("tqconfig.switch_button", "service");
    if (vpn || wg) {
        uci.set("tqconfig.switch_button.enable", "1");
        uci.set("tqconfig.switch_button.function", mode);
    } else {
        uci.set("tqconfig.switch_button.enable", "0");
        uci.remove("tqconfig.switch_button.function");
    }
    uci.commit("tqconfig");
    fork_exec2(tq_root_path_quoted("/usr/bin/switchaction").c_str());
    return 0;
}

int handlers::api_cloud_ctrl_get(json_object *, json_object *output) {
    tq::Uci uci;
    gjson_add_boolean(output, "enable", uci.get("tqconfig.cloud.enable", 10) == "1");
    return 0;
}

int handlers::api_cloud_ctrl_set(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "enable")) return fail(output, "missing parameters", -5);
    bool on = gjson_get_boolean(input, "enable");
    {
        tq::Uci uci;
        uci.set("tqconfig.cloud", "service");
        uci.set("tqconfig.cloud.enable", on ? "1" : "0");
        uci.commit("tqconfig");
    }
    std::string cmd = tq_root_path_quoted("/etc/init.d/tq_mqtt") + (on ? " start" : " stop");
    execCommand(cmd.c_str());
    return 0;
}

namespace {

// Callers who are not logged in change the language at most once a minute together: each
// change is a write to flash. Setting the language it has already is no change.
bool anonymous_language_change_allowed(const char *lang) {
    {
        tq::Uci uci;
        if (admin::to_upper(uci.get("tqconfig.general.language", 64)) == admin::to_upper(lang))
            return true;
    }
    static std::mutex mutex;
    static std::optional<std::chrono::steady_clock::time_point> last;
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (last && now - *last < std::chrono::minutes(1)) return false;
    last = now;
    return true;
}

}  // namespace

int handlers::api_router_language_get(json_object *, json_object *output) {
    std::string lang;
    bool defaulted = false;
    {
        tq::Uci uci;
        lang = uci.get("tqconfig.general.language", 64);
    }
    if (lang.empty()) {
        core::WriterHold write;
        tq::Uci uci;
        lang = uci.get("tqconfig.general.language", 64);
        if (lang.empty()) {
            lang = "EN";
            defaulted = write.held();
            if (defaulted) {
                uci.set("tqconfig.general.language", "EN");
                uci.commit("tqconfig");
            }
        }
    }
    if (defaulted) sync();
    endpoints::add(output, "language", admin::to_upper(lang));
    return 0;
}

int handlers::api_router_language_set(json_object *input, json_object *output) {
    const char *lang = gjson_get_string(input, "language");
    if (!lang || !*lang) return fail(output, "language missing", -5);
    if (std::strlen(lang) != 2) return fail(output, "language invalid", -4);
    if (!endpoints::storable(lang, 2)) return fail(output, "language invalid", -4);
    if (!core::caller_logged_in() && !anonymous_language_change_allowed(lang))
        return fail(output, "too many changes", -9);

    tq::Uci uci;
    uci.set("tqconfig.general.language", admin::to_upper(lang).c_str());
    uci.commit("tqconfig");
    bool chinese = admin::to_lower(lang).find("cn") != std::string::npos;
    uci.set("luci.main.lang", chinese ? "zh_cn" : "en");
    uci.commit("luci");
    return 0;
}

int handlers::api_router_user_get(json_object *, json_object *output) {
    tq::Uci uci;
    endpoints::add(output, "owner", uci.get("tqconfig.general.owner", kOwnerMax + 1));
    return 0;
}

int handlers::api_router_user_set(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "owner")) return fail(output, "missing parameters", -5);
    if (!endpoints::storable_members(input, {{"owner", kOwnerMax}}))
        return fail(output, "format error", -4);
    const char *owner = gjson_get_string(input, "owner");
    tq::Uci uci;
    uci.set("tqconfig.general.owner", owner ? owner : "");
    uci.commit("tqconfig");
    return 0;
}

int handlers::api_router_arp_release(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "enable")) return fail(output, "missing parameters", -5);
    if (gjson_get_boolean(input, "reboot")) execCommand("ip neigh flush dev br-lan &");
    return 0;
}

int handlers::api_router_vpn_status(json_object *input, json_object *output) {
    tq::DirStream dir(opendir(tq_root_path("/usr/lib/tq").c_str()));
    if (!dir) return 0;
    while (dirent *entry = readdir(dir.get())) {
        const char *member = nullptr, *path = nullptr;
        if (std::strcmp(entry->d_name, "libovpnapi.so") == 0) {
            member = "ovpncli";
            path = "/ovpn/client/status";
        } else if (std::strcmp(entry->d_name, "libwgapi.so") == 0) {
            member = "wgcli";
            path = "/wireguard/client/status";
        } else {
            continue;
        }
        json_object *sub = json_object_new_object();
        if (!sub) continue;
        gjson_add_object(output, member, sub);
        api_custom_lib_process_req(path, input, sub);
    }
    return 0;
}

int handlers::api_router_update_configs(json_object *, json_object *) {
    return 0;
}
