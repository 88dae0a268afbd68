// Diagnostics: file download, internet reachability, public address, USB storage.
#include <mntent.h>
#include <sys/vfs.h>
#include <syslog.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/router/admin.h"
#include "api/endpoints/router/admin_util.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

int g_network_access = 1;

namespace {

constexpr const char *kUserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.2.3) Gecko/20100401 Firefox/3.6.3 "
    "(.NET CLR 3.5.30729)";

enum class Service { a, b };

// A service's URL: the environment variable of the setting's name when set, else the
// build's default. A value that cannot stand quoted in a command line is not used.
std::string service_url(Service s) {
    const char *name = s == Service::a ? "TQ_PUBLIC_IP_URL1" : "TQ_PUBLIC_IP_URL2";
    const char *url = std::getenv(name);
    if (!url || !*url) url = s == Service::a ? TQ_PUBLIC_IP_URL1 : TQ_PUBLIC_IP_URL2;
    if (!admin::url_fits_command(url)) {
        syslog(LOG_ERR, "[%5d] %s %s holds characters a URL does not\n", 1801, "tq-sdk>>", name);
        return {};
    }
    return url;
}

// The first dotted IPv4 address on the service's page, "" when there is none.
std::string ask_service(Service s, std::string_view tries_and_timeout) {
    std::string url = service_url(s);
    if (url.empty()) return {};
    std::string cmd = "wget ";
    cmd.append(tries_and_timeout);
    cmd += " -U '";
    cmd += kUserAgent;
    cmd += "' -O - '" + url +
           "' 2>/dev/null | grep -m 1 -o "
           "'[0-9]\\{1,3\\}\\.[0-9]\\{1,3\\}\\.[0-9]\\{1,3\\}\\.[0-9]\\{1,3\\}'";
    char out[32] = {};
    getShellCommandReturnLine(cmd.c_str(), out, sizeof out);
    return out;
}

bool wget_running() {
    char out[200] = {};
    getShellCommandReturnLine("pidof wget", out, sizeof out);
    return out[0] != '\0';
}

std::atomic_ref<int> network_access() {
    return std::atomic_ref<int>(g_network_access);
}

using MountTable = tq::Owner<FILE *, endmntent>;

struct FsCounts {
    std::uint64_t blocks, free_blocks;
    std::uint32_t block_size;
    long type;
};

// statfs with 64-bit block counts also where a 32-bit C library needs the large form.
bool query_fs(const std::string &dir, FsCounts &out) {
#if defined(__GLIBC__) && !defined(__LP64__) && \
    !(defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64)
    struct statfs64 st {};
    if (statfs64(dir.c_str(), &st) != 0) return false;
#else
    struct statfs st {};
    if (statfs(dir.c_str(), &st) != 0) return false;
#endif
    out = {static_cast<std::uint64_t>(st.f_blocks), static_cast<std::uint64_t>(st.f_bfree),
           static_cast<std::uint32_t>(st.f_bsize), static_cast<long>(st.f_type)};
    return true;
}

int probe_reachable() {
    if (wget_running()) return network_access().load(std::memory_order_relaxed);
    std::string ip = ask_service(Service::b, "-t 2 -T 6");
    if (ip.empty()) ip = ask_service(Service::a, "-t 2 -T 6");
    int reachable = ip.empty() ? 0 : 1;
    network_access().store(reachable, std::memory_order_relaxed);
    return reachable;
}

}  // namespace

extern "C" int net_reachable(void) {
    return admin::c_edge("net_reachable", 0, [] { return probe_reachable(); });
}

extern "C" int check_internet_reachable(json_object *, json_object *output) {
    return admin::c_edge("check_internet_reachable", endpoints::kFailedInside, [&] {
        gjson_add_boolean(output, "reachable", probe_reachable());
        return 0;
    });
}

int handlers::api_internet_reachable(json_object *, json_object *output) {
    gjson_add_boolean(output, "reachable", probe_reachable());
    return 0;
}

int handlers::api_internet_public_ip_get(json_object *, json_object *output) {
    std::string ip;
    if (!wget_running()) ip = ask_service(Service::a, "-t 1 -T 3");
    if (ip.empty()) ip = ask_service(Service::b, "-t 1 -T 3");
    endpoints::add(output, "serverip", ip.empty() ? "No Internet" : ip);
    return 0;
}

int handlers::api_router_file_download(json_object *input, json_object *output) {
    const char *path = gjson_get_string(input, "path");
    if (!path) return -99;
    if (auto name = admin::download_file_name(path)) endpoints::add(output, "file_name", *name);
    // The web server sends the file: name it where the web server finds it.
    endpoints::add(output, "file_path", admin::device_path(path));
    return 0;
}

int handlers::api_storage_usbdiskinfo(json_object *, json_object *output) {
    MountTable table(setmntent(tq_root_path("/etc/mtab").c_str(), "r"));
    if (!table) {
        gjson_add_string(output, "msg", "no mount table");
        return -1;
    }
    mntent entry{};
    char buf[4096];
    while (getmntent_r(table.get(), &entry, buf, sizeof buf)) {
        if (!admin::is_storage_device(entry.mnt_fsname)) continue;
        FsCounts fs{};
        if (!query_fs(admin::device_path(entry.mnt_dir), fs) || fs.blocks == 0) continue;
        auto figures = admin::storage_figures(fs.blocks, fs.free_blocks, fs.block_size);
        gjson_add_string(output, "name", entry.mnt_fsname);
        gjson_add_string(output, "mount", entry.mnt_dir);
        gjson_add_double(output, "total", figures.total);
        gjson_add_double(output, "used", figures.used);
        gjson_add_double(output, "used_perc", figures.used_perc);
        gjson_add_double(output, "free_byte", figures.free_byte);
        gjson_add_int(output, "type", static_cast<int>(fs.type));
    }
    return 0;
}
