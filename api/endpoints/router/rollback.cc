// "/rollback/checkpoint" and "/rollback/confirm": a change that can cut the owner off (LAN
// address, WAN, access point, operating mode, MAC clone) is made after a checkpoint that
// saves the packages it may touch. Unless the browser confirms from where the router now
// answers before the deadline, the saved packages go back, what the change restarted
// restarts, and the system log says so. The state lies in /tmp beside the sessions: an api
// that restarts within the window still rolls back.
#include "api/endpoints/router/rollback.hpp"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <json-c/json.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/core/locks.hpp"
#include "api/endpoints/common/reply.hpp"
#include "api/endpoints/common/run.hpp"
#include "api/endpoints/handlers.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

using endpoints::fail;
using endpoints::restart_in_background;

constexpr const char *kDir = "/tmp/tq_rollback";
constexpr int kTimeoutDefault = 90;  // seconds
constexpr int kTimeoutMin = 10;
constexpr int kTimeoutMax = 600;

// The packages a checkpoint can save, as bits.
constexpr const char *kPackages[] = {"network", "wireless", "dhcp", "firewall", "tqconfig"};
enum : unsigned {
    kNetwork = 1,
    kWireless = 2,
    kDhcp = 4,
    kFirewall = 8,
    kTqconfig = 16,
    kAll = 31
};

struct Change {
    const char *name;
    unsigned packages;
    const char *restart;  // what the change restarts, run again after the packages are back
};
constexpr Change kChanges[] = {
    {"lan", kNetwork | kDhcp, "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart"},
    {"wan", kNetwork | kFirewall | kTqconfig,
     "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart; /etc/init.d/firewall "
     "restart"},
    {"ap", kWireless, "sleep 1; wifi reload"},
    {"mac", kNetwork | kWireless | kTqconfig, "sleep 1; /etc/init.d/network restart; wifi reload"},
    {"mode", kAll,
     "sleep 1; /etc/init.d/network restart; /etc/init.d/dnsmasq restart; /etc/init.d/firewall "
     "restart; wifi reload"},
};

// The packages each writing path may change; a writer not listed (a plug-in, a flash, a
// restart) counts as changing all of them.
struct Touch {
    const char *path;
    unsigned packages;
};
constexpr Touch kTouches[] = {
    {"/router/initpwd", kTqconfig},
    {"/router/changeadminpwd", kTqconfig},
    {"/router/mac/cloneclient", kNetwork | kWireless | kTqconfig},
    {"/router/mac/clone", kNetwork | kWireless | kTqconfig},
    {"/router/mac/resetfactory", kNetwork | kWireless | kTqconfig},
    {"/router/timezone/set", kTqconfig},
    {"/router/setlanip", kNetwork | kDhcp},
    {"/router/switch/set", kTqconfig},
    {"/router/language/set", kTqconfig},
    {"/router/user/set", kTqconfig},
    {"/cloud/ctrl/set", kTqconfig},
    {"/client/block", 0},
    {"/firmware/autoupgrade/set", kTqconfig},
    {"/radio/txpower/set", kWireless},
    {"/ap/enable", kWireless},
    {"/ap/update", kWireless},
    {"/dns/set", kDhcp | kTqconfig},
    {"/repeater/join", kNetwork | kWireless | kDhcp | kTqconfig},
    {"/repeater/manager/remove", kWireless},
    {"/repeater/enable", kNetwork | kWireless | kDhcp},
    {"/wan/access/set", kNetwork | kFirewall | kTqconfig},
    {"/wan/pppoe/enable", kNetwork | kFirewall | kTqconfig},
    {"/wan/lan/switch", kNetwork | kFirewall | kTqconfig},
    {"/tethering/set", kNetwork | kFirewall},
    {"/tethering/disconnect", kNetwork | kFirewall},
};

unsigned touched_by(const char *path) {
    for (const Touch &t : kTouches)
        if (std::strcmp(t.path, path) == 0) return t.packages;
    return kAll;
}

const Change *change_named(const char *name) {
    for (const Change &c : kChanges)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// Seconds since boot: a clock that neither the time zone nor a clock set moves, and that
// every api process of this boot shares.
long long now_s() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec;
}

std::string dir() {
    return tq_root_path(kDir);
}
std::string state_file() {
    return dir() + "/state";
}

struct State {
    long long deadline = 0;
    int timeout = 0;
    std::string token;    // SHA-256 of the token: the token itself is never stored
    std::string session;  // SHA-256 of the opening session's id
    const Change *change = nullptr;
};

std::string digest(const char *text) {
    char out[65] = {};
    if (sha256(text, out) != 0) return {};
    return out;
}

std::optional<State> read_state() {
    auto text = tq::read_file(state_file(), 1024);
    if (!text) return std::nullopt;
    State st;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t sp = line.find(' ');
        if (sp == std::string_view::npos) continue;
        const std::string key(line.substr(0, sp)), value(line.substr(sp + 1));
        if (key == "deadline")
            st.deadline = std::atoll(value.c_str());
        else if (key == "timeout")
            st.timeout = std::atoi(value.c_str());
        else if (key == "token")
            st.token = value;
        else if (key == "session")
            st.session = value;
        else if (key == "change")
            st.change = change_named(value.c_str());
    }
    // A state that cannot be acted on is still open: it holds the packages until its
    // deadline, which a damaged file has already passed.
    return st;
}

std::string config_file(const char *package) {
    return tq_root_path("/etc/config/") + package;
}

// Removes the saved copies and the state: the checkpoint is closed.
void close_checkpoint() {
    for (const char *p : kPackages) ::unlink((dir() + "/" + p).c_str());
    ::unlink(state_file().c_str());
    ::rmdir(dir().c_str());
}

// Puts the saved packages back (also a package that had no file: it goes again) and drops
// changes staged on them; true when every one went back.
bool restore(unsigned packages) {
    bool ok = true;
    for (unsigned i = 0; i < std::size(kPackages); ++i) {
        if (!(packages & (1u << i))) continue;
        const char *p = kPackages[i];
        auto saved = tq::read_file(dir() + "/" + p);
        if (saved)
            ok = tq::replace_file(config_file(p), *saved, {.mode = 0644, .durable = true}) && ok;
        else
            ::unlink(config_file(p).c_str());
        ::unlink((tq_root_path("/tmp/.uci/") + p).c_str());
    }
    return ok;
}

// Rolls back an expired checkpoint; false when none is (still) due.
bool roll_back_if_due() {
    core::WriterHold hold;
    auto st = read_state();
    if (!st || now_s() < st->deadline) return false;
    const Change *c = st->change ? st->change : &kChanges[std::size(kChanges) - 1];
    const bool ok = restore(c->packages);
    close_checkpoint();
    sync();
    syslog(ok ? LOG_INFO : LOG_ERR,
           "[%5d] %s rollback: the %s change was not confirmed within %d s: %s\n", 801, "tq-sdk>>",
           c->name, st->timeout,
           ok ? "the settings are back" : "some settings could not be put back");
    restart_in_background(c->restart);
    return true;
}

std::atomic<bool> g_watching{false};

// Watches the open checkpoint until it is confirmed or rolled back; a checkpoint opened
// while the watcher ends is taken up again.
void *watch(void *) {
    for (;;) {
        for (;;) {
            ::sleep(1);
            auto st = read_state();
            if (!st) break;
            // The writer lock only once the deadline has passed.
            if (now_s() >= st->deadline && roll_back_if_due()) break;
        }
        g_watching.store(false);
        if (!read_state() || g_watching.exchange(true)) return nullptr;
    }
}

void start_watching() {
    if (g_watching.exchange(true)) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    if (pthread_create(&t, &attr, watch, nullptr) != 0) {
        g_watching.store(false);
        syslog(LOG_ERR, "[%5d] %s rollback: cannot watch the checkpoint\n", 802, "tq-sdk>>");
    }
    pthread_attr_destroy(&attr);
}

std::string session_of(json_object *input) {
    const char *id = gjson_get_string(input, "QSESSIONID");
    return id && *id ? digest(id) : std::string("-");
}

bool parse_v4(std::string_view text, in_addr &out) {
    const std::string s(text.substr(0, text.find('/')));
    return inet_pton(AF_INET, s.c_str(), &out) == 1;
}

// Whether the request comes from the router itself or from the LAN's subnet.
bool from_lan(json_object *input) {
    const char *remote = gjson_get_string(input, "REMOTE_ADDR");
    if (!remote) return false;
    std::string_view r = remote;
    if (r.rfind("::ffff:", 0) == 0) r.remove_prefix(7);
    if (r == "::1") return true;
    in_addr peer{};
    if (!parse_v4(r, peer)) return false;
    const uint32_t p = ntohl(peer.s_addr);
    if ((p >> 24) == 127) return true;
    tq::Uci uci;
    const std::string ip = uci.get("network.lan.ipaddr", 64);
    std::string mask = uci.get("network.lan.netmask", 64);
    in_addr lan{}, m{};
    if (!parse_v4(ip, lan)) return false;
    uint32_t bits = 0xffffff00u;
    if (const std::size_t slash = ip.find('/'); slash != std::string::npos) {
        const int n = std::atoi(ip.c_str() + slash + 1);
        bits = n <= 0 ? 0 : n >= 32 ? 0xffffffffu : ~((1u << (32 - n)) - 1);
    } else if (parse_v4(mask, m)) {
        bits = ntohl(m.s_addr);
    }
    return (p & bits) == (ntohl(lan.s_addr) & bits);
}

// A timeout member: absent gives the default; otherwise digits from kTimeoutMin to
// kTimeoutMax; 0 when invalid.
int timeout_of(json_object *input) {
    const char *t = gjson_get_string(input, "timeout");
    if (!t || !*t) return kTimeoutDefault;
    if (std::strlen(t) > 3 || std::strspn(t, "0123456789") != std::strlen(t)) return 0;
    const int n = std::atoi(t);
    return n >= kTimeoutMin && n <= kTimeoutMax ? n : 0;
}

bool equal_digests(const std::string &a, const std::string &b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

namespace rollback {

bool refuses(const char *path, json_object *input) {
    if (std::strncmp(path, "/rollback/", 10) == 0) return false;
    auto st = read_state();
    if (!st) return false;
    const unsigned saved = st->change ? st->change->packages : kAll;
    if (!(touched_by(path) & saved)) return false;
    return now_s() >= st->deadline || session_of(input) != st->session;
}

void resume() {
    if (read_state()) start_watching();
}

}  // namespace rollback

int handlers::api_rollback_checkpoint(json_object *input, json_object *output) {
    const char *name = gjson_get_string(input, "change");
    if (!name || !*name) return fail(output, "change missing", -5);
    const Change *c = change_named(name);
    if (!c) return fail(output, "change invalid", -4);
    const int timeout = timeout_of(input);
    if (!timeout) return fail(output, "timeout invalid", -4);
    if (read_state()) return fail(output, "busy", -503);

    tq::MallocText raw{generate_token()};
    if (!raw || std::strlen(raw.get()) < 32) return fail(output, "internal error", -500);
    const std::string token(raw.get(), 32);  // 128 bits
    ::mkdir(dir().c_str(), 0700);
    for (const char *p : kPackages) ::unlink((dir() + "/" + p).c_str());
    for (unsigned i = 0; i < std::size(kPackages); ++i) {
        if (!(c->packages & (1u << i))) continue;
        auto text = tq::read_file(config_file(kPackages[i]));
        if (text && !tq::replace_file(dir() + "/" + kPackages[i], *text, {.mode = 0600})) {
            close_checkpoint();
            return fail(output, "cannot save settings", -99);
        }
    }
    const std::string state = "deadline " + std::to_string(now_s() + timeout) + "\ntimeout " +
                              std::to_string(timeout) + "\ntoken " + digest(token.c_str()) +
                              "\nsession " + session_of(input) + "\nchange " + c->name + "\n";
    if (!tq::replace_file(state_file(), state, {.mode = 0600})) {
        close_checkpoint();
        return fail(output, "cannot save settings", -99);
    }
    start_watching();
    endpoints::add(output, "rollback_token", token);
    gjson_add_int(output, "timeout", timeout);
    return 0;
}

int handlers::api_rollback_confirm(json_object *input, json_object *output) {
    const char *token = gjson_get_string(input, "rollback_token");
    if (!token || !*token) return fail(output, "rollback_token missing", -5);
    auto st = read_state();
    // The session that opened it may confirm from wherever it reaches the router (an owner
    // on the LAN by IPv6, say); a request without it only from the LAN.
    if (!from_lan(input) && (!st || session_of(input) != st->session))
        return fail(output, "permission denied", -1);
    if (!st || now_s() >= st->deadline || !equal_digests(digest(token), st->token))
        return fail(output, "token wrong", -9);
    close_checkpoint();
    syslog(LOG_INFO, "[%5d] %s rollback: the %s change is confirmed\n", 803, "tq-sdk>>",
           st->change ? st->change->name : "unknown");
    return 0;
}
