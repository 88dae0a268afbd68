/* Firmware management: the directory on the download server, the online check and the flags
 * the upload and download endpoints share (and plug-ins see, through api's dynamic symbols). */
#ifndef API_ENDPOINTS_FIRMWARE_FIRMWARE_H
#define API_ENDPOINTS_FIRMWARE_FIRMWARE_H

#include <stdint.h>

#include "api/core/core.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Exported by name; everything else in the binary is hidden. */
#pragma GCC visibility push(default)

struct json_object;

/* 1 after a successful "/firmware/upload", 0 once a download starts or is found running:
 * while 1, "/firmware/verify" accepts an image whose digest is not on the list. It tells
 * who wrote the bytes in /tmp/firmware.img: an upload is refused while a download runs.
 * Eight workers share it: access it atomically (firmware::manual_upload()). */
extern uint8_t g_manual_upload_fw;
/* Expected size in bytes of the image being downloaded (column 4 of the list's first
 * line); 0 while unknown. Shared like g_manual_upload_fw (firmware::firmware_size()). */
extern int32_t g_firmware_size;

/* Writes the firmware directory URL into buffer, which holds at least 256 bytes (a longer
 * URL is cut there). Returns 0; -500 when it failed inside ("" then). */
int cmm_get_frimware_url(char *buffer);
/* Fetches the release note of the directory url and adds it as "release_note" ("" when
 * there is none). Returns 0; -500 when it failed inside. */
int get_release_note(struct json_object *input, struct json_object *output, const char *url);
/* Fetches the list and adds "tqversion", "version_new", "has_new" and, when a list was read,
 * "release_note". Returns 0; -500 when it failed inside. */
int firmware_online_check(struct json_object *input, struct json_object *output);
/* Runs firmware_online_check on the same objects; 1 when it found newer firmware, else 0
 * (also when it failed inside). */
int firmware_check_has_new(struct json_object *input, struct json_object *output);
/* Removes the image and the list file and every upload leftover. Returns 0; -500 when it
 * failed inside. */
int firmware_one_click_upgrade_prepare(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}

#include <atomic>
#include <mutex>
#include <string>

namespace firmware API_LOCAL {

// Device paths of the firmware files.
inline constexpr const char *kImage = "/tmp/firmware.img";
inline constexpr const char *kImageTemp = "/tmp/firmware.img.tmp";
inline constexpr const char *kList = "/tmp/firmware_list";
inline constexpr const char *kReleaseNote = "/tmp/firmware_release_note";

inline std::atomic_ref<uint8_t> manual_upload() {
    return std::atomic_ref<uint8_t>(g_manual_upload_fw);
}
inline std::atomic_ref<int32_t> firmware_size() {
    return std::atomic_ref<int32_t>(g_firmware_size);
}

// Held (a leaf lock, with cancellation held off) while the image changes owner: a
// download's check and start, an upload's check and rename. One image, one owner.
std::mutex &image_owner_lock();
// True while a download job (started by "/firmware/download") may still write the image.
bool download_running();

// The server base: TQ_FIRMWARE_SERVER_BASE from the environment when it is a usable URL,
// else the build's setting.
std::string server_base();
// The firmware directory URL (as cmm_get_frimware_url, without its buffer limit).
std::string directory_url();
// Fetches url/list.txt (one try, each step bounded by the wget -T value timeout) into a file
// of its own, which then replaces kList whole, as the fetch left it: a request that reads
// the list never sees one that another request is still writing.
void fetch_list(const std::string &url, const char *timeout);
// The testing directory of this model.
std::string testing_url();

// The exported functions above for api's own callers: a failure goes on to the caller's
// guard. online_check: firmware_online_check; check_has_new: firmware_check_has_new;
// clear_downloads: firmware_one_click_upgrade_prepare.
int online_check(json_object *output);
bool check_has_new(json_object *output);
void clear_downloads();

}  // namespace API_LOCAL
#endif

#endif
