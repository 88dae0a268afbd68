// Browsers the owner logged in from: a long-lived random cookie, of which the router keeps
// only the SHA-256 on flash (at most kMaxDevices, the oldest forgotten first). A browser that
// presents one is let past the login throttle's budget for all addresses together; a
// password change forgets them all.
#ifndef API_CORE_DEVICES_HPP
#define API_CORE_DEVICES_HPP

#include <cstddef>
#include <string>

namespace core {

constexpr const char *kDeviceCookie = "QDEVICEID";
constexpr std::size_t kMaxDevices = 16;
// Where the hashes are kept (a device path): flash, as they outlive a restart.
constexpr const char *kDevicesFile = "/etc/tq_devices";

// Whether value (the cookie's text, may be NULL) is one the router issued and still knows.
bool device_known(const char *value);
// After a login: the value to send in the cookie. The browser's own one when it is still
// known (nothing written); else a new one, whose hash is written to flash. "" on failure.
std::string device_cookie_for_login(const char *presented);
// Forgets every device (a new administrator password).
void devices_forget_all();

}  // namespace core

#endif
