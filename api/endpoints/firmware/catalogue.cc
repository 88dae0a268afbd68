// The firmware catalogue on the download server: directory URL, list, release note, the
// online check and "/firmware/info".
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/endpoints/c_edge.hpp"
#include "api/endpoints/common/model.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/common/waits.hpp"
#include "api/endpoints/firmware/firmware.h"
#include "api/endpoints/firmware/firmware_rules.hpp"
#include "api/endpoints/handlers.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

uint8_t g_manual_upload_fw = 0;
int32_t g_firmware_size = 0;

namespace {

// One try, each of its steps bounded: a server that never answers holds no worker long.
// The fetch writes a file of its own, which then replaces the device file whole (as the
// fetch left it): several requests may fetch at once, and the last to end leaves its file.
void fetch_whole(const std::string &url, const char *device_file, const char *timeout) {
    const std::string dest = tq_root_path(device_file);
    std::string part = dest + ".XXXXXX";
    tq::UniqueFd fd(::mkstemp(part.data()));
    if (!fd) return;
    fd.reset();
    endpoints::run_wait(
        {"wget", "-T", endpoints::waits::fetch_seconds(timeout), "-t", "1", url, "-O", part});
    if (::rename(part.c_str(), dest.c_str()) != 0) ::unlink(part.c_str());
}

}  // namespace

namespace firmware {

std::string server_base() {
    const char *env = std::getenv("TQ_FIRMWARE_SERVER_BASE");
    if (env && *env) {
        if (plain_url(env)) return env;
        syslog(LOG_WARNING, "[%5d] %s TQ_FIRMWARE_SERVER_BASE is not a plain http(s) URL\n", 2101,
               "tq-sdk>>");
    }
    return TQ_FIRMWARE_SERVER_BASE;
}

std::string directory_url() {
    std::string path;
    {
        tq::Uci uci;
        path = uci.get("tqconfig.autoupdate.firmware_path", kFirmwarePathSize);
    }
    if (!path.empty()) {
        if (plain_url(path)) return path;
        // Fetches and the one-click program take this text as an address: only a plain URL.
        syslog(LOG_WARNING,
               "[%5d] %s tqconfig.autoupdate.firmware_path is not a plain http(s) URL; using "
               "the release directory\n",
               2102, "tq-sdk>>");
    }
    const char *model = get_model_name();
    std::string url = server_base() + "/firmware/" + model;
    if (endpoints::model_is_nocase(model, {"alder", "birch", "cedar", "dogwood", "linden", "spruce",
                                           "ginkgo", "hazel", "hemlock", "juniper"}))
        return url + "/v1";
    return url + "/release";
}

void fetch_list(const std::string &url, const char *timeout) {
    fetch_whole(url + "/list.txt", kList, timeout);
}

std::string testing_url() {
    const char *model = get_model_name();
    return server_base() + "/firmware/" + model + "/testing";
}

}  // namespace firmware

namespace {

using namespace firmware;

// The first line of /etc/tqversion without its line end, cut to max characters.
std::string installed_version(std::size_t max) {
    auto text = endpoints::read_device_file("/etc/tqversion");
    if (!text) return {};
    return std::string(first_line(*text).substr(0, max));
}

void release_note(json_object *output, const char *url) {
    if (url)
        fetch_whole(std::string(url) + "/ReleaseNote", kReleaseNote, endpoints::waits::kQuickFetch);
    auto note = endpoints::read_device_file(kReleaseNote);
    gjson_add_string(output, "release_note", note ? note->c_str() : "");
}

}  // namespace

int firmware::online_check(json_object *output) {
    const std::string url = directory_url();
    const std::string installed = installed_version(255);
    endpoints::add(output, "tqversion", installed);
    const VersionParts mine = installed_version_parts(installed);

    fetch_list(url, endpoints::waits::kQuickFetch);
    auto list = endpoints::read_device_file(kList);
    if (!list || list->empty()) {
        gjson_add_string(output, "version_new", "unavailable");
        gjson_add_boolean(output, "has_new", 0);
        return 0;
    }
    std::size_t eol = list->find('\n');
    std::string line = list->substr(0, eol == std::string::npos ? eol : eol + 1);
    endpoints::add(output, "version_new", line);
    gjson_add_boolean(output, "has_new", online_has_new(mine, listed_version_parts(line)));
    release_note(output, url.c_str());
    return 0;
}

bool firmware::check_has_new(json_object *output) {
    online_check(output);
    return gjson_contain_key(output, "has_new") && gjson_get_boolean(output, "has_new");
}

namespace {

int firmware_info(json_object *output) {
    const std::string current = installed_version(kInfoVersionMax);
    endpoints::add(output, "CurrentVersion", current);
    std::string latest;
    if (auto list = endpoints::read_device_file(kList))
        latest = std::string(field(first_line(*list), 1).substr(0, kInfoVersionMax));
    // The fetched list serves the next call.
    if (latest.empty()) fetch_list(directory_url(), endpoints::waits::kListFetch);
    endpoints::add(output, "LatestRelease", latest);
    gjson_add_boolean(output, "HasNewUpdate", info_has_new(current, latest));
    return 0;
}

}  // namespace

extern "C" int cmm_get_frimware_url(char *buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    return endpoints::c_edge("cmm_get_frimware_url", endpoints::kFailedInside, [&] {
        std::snprintf(buffer, 256, "%s", directory_url().c_str());
        return 0;
    });
}

extern "C" int get_release_note(json_object *, json_object *output, const char *url) {
    return endpoints::c_edge("get_release_note", endpoints::kFailedInside, [&] {
        release_note(output, url);
        return 0;
    });
}

extern "C" int firmware_online_check(json_object *, json_object *output) {
    return endpoints::c_edge("firmware_online_check", endpoints::kFailedInside,
                             [&] { return online_check(output); });
}

extern "C" int firmware_check_has_new(json_object *, json_object *output) {
    return endpoints::c_edge("firmware_check_has_new", 0,
                             [&] { return check_has_new(output) ? 1 : 0; });
}

int handlers::api_firmware_onlinecheck(json_object *, json_object *output) {
    return online_check(output);
}

int handlers::api_firmware_info(json_object *, json_object *output) {
    return firmware_info(output);
}
