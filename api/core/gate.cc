// The login gate: the login-exception list and the two router-state checks.
#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "api/core/api_table.hpp"
#include "api/core/core.h"
#include "api/core/gate.hpp"
#include "api/core/internal.hpp"
#include "tqpath.hpp"
#include "tquci.hpp"

// Decides whether a request's Host header names this router, whether it comes from another site,
// and whether its path may be served to the given session. The last takes a condition from the
// built-in row, or from the exception list for a path without one, and otherwise needs a logged-in
// session. The exception list is walked without a lock, so it has to be built before lookups start
// and not rebuilt during them. The configured host names are cached under a mutex and read again
// when their files change.
extern "C" int FCGI_printf(const char *format, ...);

namespace {

struct login_exception {
    char path[100];
    char condition[16];
    struct list_head node;
};

// Null until the init function has run; find then reports no exception, so paths without a
// built-in row need a login.
struct list_head *g_list_login_exceptions = nullptr;

const login_exception *find(const char *path) {
    if (!g_list_login_exceptions || !path) return nullptr;
    tq_list_for_each(n, g_list_login_exceptions) {
        const auto *e = tq_list_entry(n, login_exception, node);
        if (std::strcmp(e->path, path) == 0) return e;
    }
    return nullptr;
}

// Reads a tqconfig option into out (cleared first); empty when unset.
void read_option(const char *key, char *out, size_t size) {
    std::memset(out, 0, size);
    std::string value;
    // The copy includes the terminator, so it relies on get keeping the value shorter than size.
    if (tq::Uci().get(key, size, value)) std::memcpy(out, value.c_str(), value.size() + 1);
}

// "host:port" of an authority ("host", "host:port", "[v6]:port"), lower case, with
// default_port filled in when it names none.
std::string host_and_port(std::string_view authority, std::string_view default_port) {
    std::string_view host = authority, port;
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    // A colon starts a port only after the closing bracket: "[::1]" stays whole, while
    // "[::1]:8080" gives port 8080.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (port.empty()) port = default_port;
    std::string out;
    for (char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += ':';
    out.append(port);
    return out;
}

// True when the Origin "scheme://authority" names the host and port of the Host header.
bool origin_matches_host(std::string_view origin, std::string_view host) {
    const size_t sep = origin.find("://");
    // An Origin of "null" has no "://" and so matches no host.
    if (sep == std::string_view::npos || host.empty()) return false;
    const std::string_view scheme = origin.substr(0, sep);
    const std::string_view authority = origin.substr(sep + 3);
    // An authority ends before any path, query or fragment; one with user information is refused
    // too.
    if (authority.empty() || authority.find_first_of("/?#@") != std::string_view::npos)
        return false;
    std::string_view default_port;
    if (scheme.size() == 4 && strncasecmp(scheme.data(), "http", 4) == 0)
        default_port = "80";
    else if (scheme.size() == 5 && strncasecmp(scheme.data(), "https", 5) == 0)
        default_port = "443";
    return host_and_port(authority, default_port) == host_and_port(host, default_port);
}

bool equal_no_case(std::string_view a, std::string_view b) {
    // Views need not be terminated, so the sizes are compared before strncasecmp reads that many
    // characters.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Checks the form alone, one to five digits, not the numeric range.
bool is_port(std::string_view port) {
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_address(std::string_view text, int family) {
    // inet_pton needs a terminated string, so the text must leave one byte of buf free.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
    char buf[INET6_ADDRSTRLEN];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    // Sized for IPv6; the four bytes of an IPv4 address fit as well.
    unsigned char addr[sizeof(in6_addr)];
    return inet_pton(family, buf, addr) == 1;
}

// The names the Host may give, with the state of the files they came from.
struct RouterNames {
    std::string key;  // sizes, times and inodes of the files they were read from
    std::string hostname, domain;
};

std::string files_key() {
    std::string key;
    // Under /tmp/.uci uci keeps changes not yet committed, so these alter the key too.
    for (const char *path :
         {"/etc/config/system", "/etc/config/dhcp", "/tmp/.uci/system", "/tmp/.uci/dhcp"}) {
        struct stat st {};
        // A file that cannot be read contributes zeros, so its appearing or vanishing changes the
        // key.
        if (::stat(tq_root_path(path).c_str(), &st) != 0) st = {};
        key += std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
               std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ';';
    }
    return key;
}

std::mutex g_names_mu;
// The key starts empty, which files_key never returns, so the first comparison loads the names.
RouterNames g_names;

}  // namespace

bool core::host_is_router(std::string_view host, std::string_view hostname,
                          std::string_view domain) {
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = host.substr(close + 1);
        // After the bracket comes either nothing or a colon and a port; "[::1]x" is refused.
        return is_address(host.substr(1, close - 1), AF_INET6) &&
               (rest.empty() || (rest.front() == ':' && is_port(rest.substr(1))));
    }
    // Tested before the split at the first colon, which would cut a bare "fe80::1" apart and
    // refuse it.
    if (is_address(host, AF_INET6)) return true;
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        if (!is_port(host.substr(colon + 1))) return false;
        host = host.substr(0, colon);
    }
    // One trailing dot is allowed, as in the fully qualified "tq.lan.".
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    // Any IPv4 literal is accepted; it is not compared with the router's own addresses.
    if (is_address(host, AF_INET) || equal_no_case(host, "localhost")) return true;
    if (hostname.empty()) return false;
    if (equal_no_case(host, hostname)) return true;
    // Hostname "tq" and domain "lan" need 2 + 1 + 3 = 6 characters, as "tq.lan" has. The length
    // test comes first and keeps the index of the dot within host.
    return !domain.empty() && host.size() == hostname.size() + 1 + domain.size() &&
           equal_no_case(host.substr(0, hostname.size()), hostname) &&
           host[hostname.size()] == '.' && equal_no_case(host.substr(hostname.size() + 1), domain);
}

bool core::host_names_router(const char *host) {
    // A request without a Host header is let through.
    if (!host) return true;
    // Addresses and "localhost" are settled here, without touching the files or the lock.
    if (host_is_router(host, {}, {})) return true;
    // Taken before the names are read: if a file changes in between, the older key is stored and
    // the next call reads again.
    std::string key = files_key();
    std::lock_guard<std::mutex> lock(g_names_mu);
    if (key != g_names.key) {
        tq::Uci uci;
        g_names.hostname = uci.get("system.@system[0].hostname", 256);
        g_names.domain = uci.get("dhcp.@dnsmasq[0].domain", 256);
        g_names.key = std::move(key);
    }
    // The lock is still held here, as the views passed point into g_names.
    return host_is_router(host, g_names.hostname, g_names.domain);
}

bool core::request_is_cross_site(const char *sec_fetch_site, const char *origin, const char *host) {
    if (sec_fetch_site && strcasecmp(sec_fetch_site, "cross-site") == 0) return true;
    // Without an Origin the request is not counted as cross-site; with an Origin but no Host it
    // is.
    return origin && !origin_matches_host(origin, host ? host : "");
}

extern "C" void fcgi_login_exceptions_init(void) {
    // A repeated call frees the old list first, so entries are neither leaked nor doubled.
    if (g_list_login_exceptions) {
        list_head *head = g_list_login_exceptions;
        tq_list_for_each_safe(n, head) {
            list_unlink(n);
            std::free(tq_list_entry(n, login_exception, node));
        }
        std::free(head);
        g_list_login_exceptions = nullptr;
    }
    list_head *head = list_init();
    if (!head) {
        FCGI_printf("%s : can't allocate list", "fcgi_login_exceptions_init");
        return;
    }
    // Set before the list is filled: if an allocation fails below, the entries added so far stay
    // in use and the others are simply not found.
    g_list_login_exceptions = head;
    size_t count = 0;
    const LoginExceptionRow *rows = api_login_exceptions(&count);
    for (const LoginExceptionRow &row : std::span(rows, count)) {
        auto *e = static_cast<login_exception *>(std::calloc(1, sizeof(login_exception)));
        if (!e) {
            FCGI_printf("%s %d malloc failed.\n", "fcgi_login_exceptions_init", 135);
            return;
        }
        // calloc zeroed the entry and the last byte is never written, so a cut-off text stays
        // terminated.
        std::strncpy(e->path, row.path, sizeof e->path - 1);
        std::strncpy(e->condition, row.condition, sizeof e->condition - 1);
        list_add_front(head, &e->node);
    }
}

extern "C" int login_exception_find(const char *path) {
    return find(path) ? 1 : 0;
}

extern "C" const char *login_exception_condition(const char *path) {
    const login_exception *e = find(path);
    return e ? e->condition : nullptr;
}

bool core::gate_passes(const ApiTableRow *row, const char *path, const session_info *rec) {
    // A row's own gate is final: when it is null, the exception list is not consulted and the
    // login decides.
    if (const char *cond = row ? row->gate : login_exception_condition(path)) {
        if (std::strcmp(cond, "NA") == 0 || std::strcmp(cond, "false") == 0) return true;
        // "true" opens the path only when an administrator password is set. Otherwise, as with an
        // unknown condition, the session must be logged in.
        if (std::strcmp(cond, "true") == 0 && check_router_is_configured()) return true;
    }
    return std::strcmp(rec->logged, "1") == 0;
}

extern "C" int login_gate_passes(const char *path, const session_info *rec) {
    return core::gate_passes(core::find_row(path), path, rec) ? 1 : 0;
}

extern "C" int check_router_is_configured(void) {
    char value[256];
    read_option("tqconfig.general.password", value, sizeof value);
    // Configured means that the password option is not empty.
    return value[0] != '\0' ? 1 : 0;
}

extern "C" int check_router_is_bridge(void) {
    char value[10];
    read_option("tqconfig.bridge.mode", value, sizeof value);
    // An unset mode counts as not bridged; any value other than "router" counts as bridged.
    return value[0] != '\0' && std::strcmp(value, "router") != 0 ? 1 : 0;
}

// Weak: a support library that brings its own list_init is used instead.
extern "C" __attribute__((weak)) struct list_head *list_init(void) {
    auto *head = static_cast<list_head *>(std::malloc(sizeof(list_head)));
    // An empty list is a head linked to itself in both directions. The caller owns it and releases
    // it with free.
    if (head) head->next = head->prev = head;
    return head;
}
