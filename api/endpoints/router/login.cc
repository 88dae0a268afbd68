// Administrator password, login and the small endpoints around it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "api/core/core.h"
#include "api/core/devices.hpp"
#include "api/endpoints/common/input.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/handlers.hpp"
#include "api/endpoints/router/admin.h"
#include "api/endpoints/router/admin_util.hpp"
#include "api/endpoints/router/login_throttle.hpp"
#include "tqcancel.hpp"
#include "tqio.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

constexpr const char *kPasswordKey = "tqconfig.general.password";
constexpr std::size_t kDigestLen = 64;
constexpr std::size_t kMinPasswordLen = 5;
// passwd reads the new password as a line: a line end in it would set another one.
constexpr std::size_t kMaxPasswordLen = 128;

using endpoints::fail;

// Wrong passwords per client address, shared by all workers; a restart forgets them but
// keeps the addresses that logged in (beside the session files, in RAM).
std::mutex g_throttle_mutex;
constexpr const char *kKnownAddressesFile = "/tmp/tq_login_addresses";

int64_t first_wait_ms() {
#ifdef TQ_TEST_HOOKS
    // Test builds only: a longer wait, so that a test on a busy machine still sees it.
    if (const char *v = std::getenv("TQ_LOGIN_FIRST_WAIT_MS")) {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n > 0 && n <= 60000) return n;
    }
#endif
    return admin::LoginThrottle::kFirstWaitMs;
}

admin::LoginThrottle g_throttle{admin::LoginThrottle::kDefaultCapacity, first_wait_ms()};

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char *client_address(json_object *input) {
    const char *addr = gjson_get_string(input, "REMOTE_ADDR");
    return addr ? addr : "";
}

// The addresses an earlier run remembered, read once (the throttle's lock held).
void load_known_addresses_locked() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const auto text = tq::read_file(tq_root_path(kKnownAddressesFile), 64 * 1024);
    std::string_view rest = text ? std::string_view(*text) : std::string_view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.size() < 64) g_throttle.succeeded(line);
    }
}

void save_known_addresses_locked() {
    tq::replace_file(tq_root_path(kKnownAddressesFile), g_throttle.remembered_text(),
                     {0600, false, nullptr});
}

// Records the outcome of a password check (the throttle's lock held): a digest mismatch
// (-9) counts against the address, a match clears it; other refusals (format, missing)
// are no guess.
void record_locked(const char *addr, int result) {
    load_known_addresses_locked();
    if (result == 0) {
        const bool known = g_throttle.remembered(addr);
        g_throttle.succeeded(addr);
        if (!known) save_known_addresses_locked();
    } else if (result == -9) {
        g_throttle.failed(addr, monotonic_ms());
    }
}

void record_password_check(const char *addr, int result) {
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> lock(g_throttle_mutex);
    record_locked(addr, result);
}

// check()'s result, or kRefused without calling it while addr must wait. The wait, the
// check and its record are one step: requests at the same moment never see the same
// spare budget, so no more guesses are checked than it allows.
constexpr int kRefused = 1;
template <class Check>
int throttled(const char *addr, bool known_device, Check &&check) {
    tq::CancelGuard no_cancel;
    std::lock_guard<std::mutex> lock(g_throttle_mutex);
    load_known_addresses_locked();
    if (g_throttle.wait_ms(addr, monotonic_ms(), known_device) > 0) return kRefused;
    const int result = check();
    record_locked(addr, result);
    return result;
}

// Refused without looking at the password; answered at once, no worker waits.
int too_many_attempts(json_object *output) {
    return fail(output, "too many attempts", -9);
}

// Makes the password the root password of the system: the system's passwd for root
// reads it twice from a pipe, so that it is never part of a command line and no shell
// sees it. passwd's own outcome is not reported.
void set_system_root_password(std::string_view password) {
    tq::CancelGuard no_cancel;  // the copy below is wiped whatever happens
    std::string line(password);
    line += '\n';
    const tq_input_piece twice[] = {{line.data(), line.size()}, {line.data(), line.size()}};
    const char *const argv[] = {"passwd", "root", nullptr};
    tq_run_argv_paced(argv, twice, 2, 1000, nullptr);
    std::fill(line.begin(), line.end(), '\0');
}

// The stored digest compared in constant time with the digest of `password`.
bool password_matches(const char *password) {
    char digest[kDigestLen + 1] = {};
    sha256(password, digest);
    tq::Uci uci;
    std::string stored = uci.get(kPasswordKey, 256);
    stored.resize(kDigestLen, '\0');
    return admin::digest_equal(digest, stored.data(), kDigestLen);
}

// Shared by login and the old-password check: configured, present, long enough, equal.
int check_password_member(json_object *input, json_object *output, const char *member) {
    if (!check_router_is_configured()) return fail(output, "permission denied", -1);
    const char *pwd = gjson_get_string(input, member);
    if (!pwd) return fail(output, "password missing", -5);
    if (std::strlen(pwd) < kMinPasswordLen) return fail(output, "format error", -4);
    if (!password_matches(pwd)) return fail(output, "wrong password", -9);
    return 0;
}

int set_root_pwd(json_object *input, json_object *output) {
    const char *pwd = gjson_get_string(input, "newpwd");
    if (!pwd) return fail(output, "password missing", -5);
    if (std::strcmp(pwd, TQ_FACTORY_ROOT_PASSWORD) == 0)
        return fail(output, "the password cannot use '" TQ_FACTORY_ROOT_PASSWORD "'", -4);
    if (std::strlen(pwd) < kMinPasswordLen) return fail(output, "format error", -4);
    if (!endpoints::storable(pwd, kMaxPasswordLen)) return fail(output, "format error", -4);

    char digest[kDigestLen + 1] = {};
    sha256(pwd, digest);
    {
        tq::Uci uci;
        uci.set(kPasswordKey, digest);
        uci.commit("tqconfig");
    }
    // Browsers trusted under the old password are not trusted under the new one.
    core::devices_forget_all();
    set_system_root_password(pwd);
    sync();

    tq::Uci uci;
    std::string stored = uci.get(kPasswordKey, 100);
    stored.resize(kDigestLen, '\0');
    if (std::memcmp(stored.data(), digest, kDigestLen) != 0)
        return fail(output, "uci setting error", -99);
    return 0;
}

}  // namespace

extern "C" int router_set_root_pwd(json_object *input, json_object *output) {
    return admin::c_edge("router_set_root_pwd", -99, [&] { return set_root_pwd(input, output); });
}

extern "C" int check_old_password(json_object *input, json_object *output) {
    return admin::c_edge("check_old_password", endpoints::kFailedInside,
                         [&] { return check_password_member(input, output, "oldpwd"); });
}

int handlers::api_router_initpwd(json_object *input, json_object *output) {
    if (check_router_is_configured() == 1) return fail(output, "permission denied", -1);
    const int result = set_root_pwd(input, output);
    // Logged in by setting the password: remembered like a login.
    record_password_check(client_address(input), result == 0 ? 0 : 1);
    return result;
}

int handlers::api_router_changeadminpwd(json_object *input, json_object *output) {
    if (int r = endpoints::required(input, output, "oldpwd", "old password")) return r;
    const int checked = throttled(client_address(input), false,
                                  [&] { return check_password_member(input, output, "oldpwd"); });
    if (checked == kRefused) return too_many_attempts(output);
    if (checked < 0) return fail(output, "old password wrong", -9);
    if (int r = endpoints::required(input, output, "newpwd", "new password")) return r;
    return set_root_pwd(input, output);
}

int handlers::api_router_login(json_object *input, json_object *output) {
    const bool known_device = core::device_known(gjson_get_string(input, core::kDeviceCookie));
    const int checked = throttled(client_address(input), known_device,
                                  [&] { return check_password_member(input, output, "pwd"); });
    return checked == kRefused ? too_many_attempts(output) : checked;
}

int handlers::api_router_logout(json_object *, json_object *) {
    return 0;
}

int handlers::api_router_checkloggedin(json_object *, json_object *output) {
    gjson_add_boolean(output, "logged", 1);
    return 0;
}

int handlers::api_router_reboot(json_object *, json_object *) {
    fork_exec2("sleep 1; reboot");
    return 0;
}

int handlers::api_router_hello(json_object *, json_object *output) {
    std::string cmd = "cat " + tq_root_path_quoted("/proc/mounts") + " |grep -e jffs2 -e ubi";
    char mounts[128] = {};
    getUciReturn(cmd.c_str(), mounts, sizeof mounts);
    gjson_add_boolean(output, "init", mounts[0] != '\0' && std::strstr(mounts, "over") != nullptr);
    gjson_add_boolean(output, "connected", 1);
    gjson_add_boolean(output, "configured", check_router_is_configured());
    return 0;
}

int handlers::api_router_model(json_object *, json_object *output) {
    gjson_add_string(output, "model", get_model_name());
    return 0;
}
