// Every wait of a handler on something outside api, with its bound. A slow request holds
// one of the six places for slow requests (api/core/locks.hpp) for at most about this long.
//
// | Wait                                  | Where                         | Bound               |
// |---------------------------------------|-------------------------------|---------------------|
// | firmware list for "/firmware/info"    | catalogue.cc fetch_list       | kListFetch, 1 try   |
// | firmware list for the online check    | catalogue.cc online_check     | kQuickFetch, 1 try  |
// | release note                          | catalogue.cc get_release_note | kQuickFetch, 1 try  |
// | firmware list for "/firmware/verify"  | local.cc verify               | kListFetch, 1 try   |
// | reachability (two services)           | diagnostics.cc                | 2 x 2 tries x 6 s   |
// | public address (two services)         | diagnostics.cc                | 2 x 1 try x 3 s     |
// | image download (in the background)    | online.cc download            | 30 s without data   |
// | PPPoE session setup                   | wan.cc access_set_pppoe       | kPppoeSetupSeconds  |
// | join: the supplicant's answer         | libtqwificore                 | kJoinSecondsMax     |
// | join: the station's address (WDS)     | repeater_join.cc              | kStationAddressTries|
// | supplicant attach, connected network  | repeater_saved.cc             | 5 tries, 1 s apart  |
// | supplicant attach, scan retries       | libtqwificore                 | 200 ms; 3 x 500 ms  |
// | download progress pause               | online.cc download_progress   | 100 us              |
// | DHCP probe for access-point mode      | modes.cc (udhcpc -T3 -t3)     | 3 tries x 3 s       |
// | WAN protocol detection                | wan.cc, modes.cc, join (relay)| kDetectMs           |
// | relayd package fetch for relay mode   | modes.cc (opkg)               | 2 x kOpkgMs         |
// | channel scan for a join (larch)       | repeater_join.cc              | kScanMs             |
// The writers among them (PPPoE, join, the mode switches) let go of the writer lock while
// they wait.
// wget's -T bounds each of its steps (name look-up, connection, every read), -t the tries.
#ifndef API_ENDPOINTS_COMMON_WAITS_HPP
#define API_ENDPOINTS_COMMON_WAITS_HPP

#include <cstdlib>
#include <cstring>

namespace endpoints::waits {

// wget -T values (seconds), as its command line takes them.
inline constexpr const char *kListFetch = "10";
inline constexpr const char *kQuickFetch = "3";

inline constexpr int kPppoeSetupSeconds = 15;

// "/repeater/join": "timeout" outside 1..kJoinSecondsMax joins with the default.
inline constexpr int kJoinSecondsDefault = 20;
inline constexpr int kJoinSecondsMax = 60;
inline constexpr int kStationAddressTries = 10;

// Tools that may hang, each killed with what it started once its limit is spent: the WAN
// detector (its probes take a few seconds), each step of opkg (a package list over a slow
// uplink) and a radio scan.
inline constexpr unsigned kDetectMs = 30 * 1000;
inline constexpr unsigned kOpkgMs = 180 * 1000;
// A scan of the radio's neighbourhood, under the writer lock.
inline constexpr unsigned kScanMs = 15 * 1000;

// Test builds: TQ_TOOL_LIMIT_MS shortens them, so that a test of a hanging tool is quick.
inline unsigned tool_limit_ms(unsigned limit) {
#ifdef TQ_TEST_HOOKS
    if (const char *v = std::getenv("TQ_TOOL_LIMIT_MS")) {
        char *end = nullptr;
        const unsigned long n = std::strtoul(v, &end, 10);
        if (end != v && *end == '\0' && n > 0 && n < limit) return static_cast<unsigned>(n);
    }
#endif
    return limit;
}

// Test builds: TQ_FETCH_SECONDS replaces a wget -T value (kListFetch, kQuickFetch), so that
// rounds against a server that hangs are quick.
inline const char *fetch_seconds(const char *value) {
#ifdef TQ_TEST_HOOKS
    if (const char *v = std::getenv("TQ_FETCH_SECONDS");
        v && *v && std::strspn(v, "0123456789") == std::strlen(v))
        return v;
#endif
    return value;
}

// Test builds: TQ_PPPOE_SETUP_SECONDS shortens the PPPoE wait likewise.
inline int pppoe_setup_seconds() {
#ifdef TQ_TEST_HOOKS
    if (const char *v = std::getenv("TQ_PPPOE_SETUP_SECONDS")) {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n > 0 && n < kPppoeSetupSeconds) return static_cast<int>(n);
    }
#endif
    return kPppoeSetupSeconds;
}

}  // namespace endpoints::waits

#endif
