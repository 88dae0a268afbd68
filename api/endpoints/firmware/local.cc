// Local firmware: upload, verify, prepare, flash, factory reset.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/common/waits.hpp"
#include "api/endpoints/firmware/firmware.h"
#include "api/endpoints/firmware/firmware_rules.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/request/request.h"
#include "tqcancel.hpp"
#include "tqpath.hpp"
#include "tqutil.h"

namespace {

using endpoints::fail;
using namespace firmware;

int upload(json_object *input, json_object *output) {
    const char *saved = gjson_get_string(input, "file.savepath");
    // Only the decoder's own path of this request's file part: a parameter of that name
    // from the query string, a cookie or a plain field must not move any other file.
    if (!saved || !request_saved_upload_is("file", saved))
        return fail(output, "failed to upload", -10);
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> owner(image_owner_lock());
    // The download would replace these bytes when it ends, and the flag would then vouch
    // for the download's.
    if (download_running()) {
        ::unlink(tq_root_path(saved).c_str());
        return fail(output, "firmware downloading", -99);
    }
    if (::rename(tq_root_path(saved).c_str(), tq_root_path(kImage).c_str()) != 0)
        return fail(output, "cannot save file", -99);
    manual_upload().store(1);
    return 0;
}

std::string image_digest(const std::string &image) {
    return std::string(field(first_line(endpoints::run_capture({"md5sum", image})), 1));
}

// The platform's own image check; "" when it accepts the image.
std::string platform_check(const std::string &image) {
    const std::string cmd = ". " + shell_word(tq_root_path("/lib/functions.sh")) + "; include " +
                            shell_word(tq_root_path("/lib/upgrade")) + "; platform_check_image " +
                            shell_word(image) + " 2>/dev/null";
    char out[256] = {};
    getUciReturn(cmd.c_str(), out, sizeof out);
    return out;
}

int verify(json_object *output) {
    const std::string image = tq_root_path(kImage);
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0) return fail(output, "firmware file not exist", -7);
    gjson_add_boolean(output, "file_exist", 1);

    auto mtd = endpoints::read_device_file("/proc/mtd");
    // 64 bits: an image of 4 GiB and a little more is not a little image.
    const int64_t partition = mtd ? static_cast<uint32_t>(mtd_partition_size(*mtd)) : 0;
    const int64_t size = st.st_size;
    if (size >= partition) {
        gjson_add_boolean(output, "size_ok", 0);
        return fail(output, "file too large", -20);
    }
    gjson_add_boolean(output, "size_ok", 1);

    const std::string digest = image_digest(image);
    endpoints::add(output, "md5", digest);

    auto list = endpoints::read_device_file(kList);
    if (!list || list->empty()) {
        // Cut where cmm_get_frimware_url cuts it.
        const std::string url = directory_url().substr(0, 255);
        fetch_list(url, endpoints::waits::kListFetch);
        list = endpoints::read_device_file(kList);
    }
    // Without a list there is no "version" at all; with one, a digest it lacks is "unknow".
    std::string version;
    if (list && !list->empty()) {
        version = std::string(version_of_digest(*list, digest));
        endpoints::add(output, "version", version.empty() ? "unknow" : version);
    }
    if (version.empty() && manual_upload().load() != 1)
        return fail(output, "md5sum checkout failed.", -21);

    if (!platform_check(image).empty()) {
        gjson_add_boolean(output, "supported", 0);
        return fail(output, "firmware not supported", -21);
    }
    gjson_add_boolean(output, "supported", 1);
    return 0;
}

int upgrade(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "keepconfig", "parameter (keepconfig)"))
        return r;
    const bool keep =
        gjson_get_boolean(input, "keepconfig") || gjson_get_boolean(input, "partial_reservation");
    fork_exec2(shell_word(tq_root_path("/usr/bin/flashleds")).c_str());
    // The servant's words are what it expects, odd as the pairing looks.
    endpoints::run_wait({tq_root_path("/usr/share/servant/sendcommand.sh"), "others",
                         keep ? "UPGRADE_FIRMWARE_RESET" : "UPGRADE_FIRMWARE_KEEP"});
    const std::string cmd = "sleep 1; " + shell_word(tq_root_path("/sbin/sysupgrade")) + " " +
                            (keep ? "-c" : "-n") + " " + shell_word(tq_root_path(kImage));
    if (fork_exec2(cmd.c_str()) == 0) return 0;
    ::unlink(tq_root_path(kImage).c_str());
    return fail(output, "insufficient memory", -99);
}

int factory_reset(json_object *input, json_object *output) {
    if (!gjson_contain_key(input, "revert")) return fail(output, "missing parameters", -5);
    if (gjson_get_boolean(input, "revert")) {
        fork_exec2(shell_word(tq_root_path("/usr/bin/flashleds")).c_str());
        fork_exec2("sleep 1; jffs2reset -y && reboot");
    }
    return 0;
}

}  // namespace

int handlers::api_firmware_upload(json_object *input, json_object *output) {
    return upload(input, output);
}

int handlers::api_firmware_verify(json_object *, json_object *output) {
    return verify(output);
}

// Under the upload lock (no upload is being decoded into the files it frees) and the
// writer lock (no flash reads the image meanwhile); the image owner lock keeps a download's
// start apart.
int handlers::api_firmware_prepareupgrade(json_object *, json_object *) {
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> owner(image_owner_lock());
    ::unlink(tq_root_path(kImage).c_str());
    free_trash_files();
    return 0;
}

int handlers::api_firmware_upgrade(json_object *input, json_object *output) {
    return upgrade(input, output);
}

int handlers::api_firmware_reset(json_object *input, json_object *output) {
    return factory_reset(input, output);
}
