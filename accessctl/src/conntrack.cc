// The connections of a client that a load blocks end with the block: its conntrack entries
// are deleted through ctnetlink. Without that a connection already established (or
// offloaded to a flowtable, whose packets never reach the filter chains) would outlive the
// block; deleting the entry also ends the offloaded flow. The client's addresses come from the
// kernel's neighbour table, as the client list finds them.
#include "conntrack.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_conntrack.h>
#include <linux/rtnetlink.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rule.hpp"

namespace accessctl {

namespace {

// An IPv4 or IPv6 address as its bytes (4 or 16).
using Address = std::string;

struct Client {
    std::array<std::uint8_t, 6> mac;
    bool forward = false;  // its forwarded connections end
    bool local = false;    // its connections with the router end
    std::vector<Address> addresses;
};

struct Clients {
    std::vector<Client> list;
    std::map<std::array<std::uint8_t, 6>, std::size_t> index;  // into list, by MAC
};

class Socket {
  public:
    explicit Socket(int bus) : s_(mnl_socket_open(bus)) {
        if (s_ && mnl_socket_bind(s_, 0, MNL_SOCKET_AUTOPID) != 0) {
            mnl_socket_close(s_);
            s_ = nullptr;
        }
    }
    ~Socket() {
        if (s_) mnl_socket_close(s_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    explicit operator bool() const noexcept { return s_ != nullptr; }

    // Sends the request and hands every answer to cb until the kernel's last one; false (errno
    // set) on a failure of the socket or of the request.
    bool talk(nlmsghdr *request, mnl_cb_t cb, void *data) {
        request->nlmsg_seq = ++seq_;
        if (mnl_socket_sendto(s_, request, request->nlmsg_len) < 0) return false;
        const unsigned int port = mnl_socket_get_portid(s_);
        std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
        for (;;) {
            const ssize_t n = mnl_socket_recvfrom(s_, buf.data(), buf.size());
            if (n < 0) return false;
            const int rc = mnl_cb_run(buf.data(), static_cast<size_t>(n), seq_, port, cb, data);
            if (rc <= MNL_CB_STOP) return rc == MNL_CB_STOP;
        }
    }

  private:
    mnl_socket *s_;
    unsigned int seq_ = static_cast<unsigned int>(time(nullptr));
};

// Calls f for each attribute in [begin, end) (libmnl's loop macros are C only).
template <typename F>
void each_attr(const void *begin, const void *end, F f) {
    const auto *a = static_cast<const nlattr *>(begin);
    auto left = [&] {
        return static_cast<int>(static_cast<const char *>(end) - reinterpret_cast<const char *>(a));
    };
    for (; mnl_attr_ok(a, left()); a = static_cast<const nlattr *>(mnl_attr_next(a))) f(a);
}

template <typename F>
void each_attr(const nlmsghdr *nlh, std::size_t header, F f) {
    each_attr(mnl_nlmsg_get_payload_offset(nlh, header), mnl_nlmsg_get_payload_tail(nlh), f);
}

template <typename F>
void each_nested(const nlattr *nest, F f) {
    each_attr(mnl_attr_get_payload(nest),
              reinterpret_cast<const char *>(nest) + mnl_attr_get_len(nest), f);
}

int on_neighbour(const nlmsghdr *nlh, void *data) {
    auto &clients = *static_cast<Clients *>(data);
    const auto *nd = static_cast<const ndmsg *>(mnl_nlmsg_get_payload(nlh));
    const nlattr *lladdr = nullptr, *dst = nullptr;
    each_attr(nlh, sizeof *nd, [&](const nlattr *attr) {
        if (mnl_attr_get_type(attr) == NDA_LLADDR) lladdr = attr;
        if (mnl_attr_get_type(attr) == NDA_DST) dst = attr;
    });
    if (!lladdr || !dst || mnl_attr_get_payload_len(lladdr) != 6) return MNL_CB_OK;
    const std::size_t len = mnl_attr_get_payload_len(dst);
    if (len != 4 && len != 16) return MNL_CB_OK;
    std::array<std::uint8_t, 6> mac;
    std::memcpy(mac.data(), mnl_attr_get_payload(lladdr), mac.size());
    auto found = clients.index.find(mac);
    if (found != clients.index.end())
        clients.list[found->second].addresses.emplace_back(
            static_cast<const char *>(mnl_attr_get_payload(dst)), len);
    return MNL_CB_OK;
}

bool find_addresses(Clients &clients) {
    Socket route(NETLINK_ROUTE);
    if (!route) return false;
    std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *nlh = mnl_nlmsg_put_header(buf.data());
    nlh->nlmsg_type = RTM_GETNEIGH;
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    auto *nd = static_cast<ndmsg *>(mnl_nlmsg_put_extra_header(nlh, sizeof(ndmsg)));
    nd->ndm_family = AF_UNSPEC;
    return route.talk(nlh, on_neighbour, &clients);
}

std::vector<Address> router_addresses() {
    std::vector<Address> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto *a = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
            out.emplace_back(reinterpret_cast<const char *>(&a->sin_addr), 4);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto *a = reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr);
            out.emplace_back(reinterpret_cast<const char *>(&a->sin6_addr), 16);
        }
    }
    freeifaddrs(list);
    return out;
}

// Source and destination of a tuple (CTA_TUPLE_ORIG or CTA_TUPLE_REPLY).
struct Ends {
    Address src, dst;
};

Ends tuple_ends(const nlattr *tuple) {
    Ends ends;
    each_nested(tuple, [&](const nlattr *attr) {
        if (mnl_attr_get_type(attr) != CTA_TUPLE_IP) return;
        each_nested(attr, [&](const nlattr *ip) {
            const auto type = mnl_attr_get_type(ip);
            Address value(static_cast<const char *>(mnl_attr_get_payload(ip)),
                          mnl_attr_get_payload_len(ip));
            if (type == CTA_IP_V4_SRC || type == CTA_IP_V6_SRC) ends.src = value;
            if (type == CTA_IP_V4_DST || type == CTA_IP_V6_DST) ends.dst = value;
        });
    });
    return ends;
}

// An entry to delete: its family and the attributes that name it.
struct Doomed {
    std::uint8_t family;
    std::string tuple;  // CTA_TUPLE_ORIG, whole
    std::string zone;   // CTA_ZONE, whole, or empty
};

struct Dump {
    const std::vector<Client> *clients;
    std::vector<Address> router;
    std::vector<Doomed> doomed;
};

bool contains(const std::vector<Address> &set, const Address &a) {
    for (const Address &x : set)
        if (x == a) return true;
    return false;
}

int on_entry(const nlmsghdr *nlh, void *data) {
    auto &dump = *static_cast<Dump *>(data);
    const auto *nfg = static_cast<const nfgenmsg *>(mnl_nlmsg_get_payload(nlh));
    const nlattr *orig = nullptr, *reply = nullptr, *zone = nullptr;
    each_attr(nlh, sizeof *nfg, [&](const nlattr *attr) {
        switch (mnl_attr_get_type(attr)) {
            case CTA_TUPLE_ORIG:
                orig = attr;
                break;
            case CTA_TUPLE_REPLY:
                reply = attr;
                break;
            case CTA_ZONE:
                zone = attr;
                break;
            default:
                break;
        }
    });
    if (!orig || !reply) return MNL_CB_OK;
    const Ends o = tuple_ends(orig), r = tuple_ends(reply);
    for (const Client &c : *dump.clients) {
        const bool from = contains(c.addresses, o.src);
        const bool to = contains(c.addresses, r.src);  // also through a port forward
        if (!from && !to) continue;
        // With the router itself: the client opened it to one of the router's addresses, or
        // the router opened it to the client.
        const bool local = (from && contains(dump.router, o.dst)) ||
                           (contains(c.addresses, o.dst) && contains(dump.router, o.src));
        if (!(local ? c.local : c.forward)) continue;
        Doomed d{nfg->nfgen_family,
                 std::string(reinterpret_cast<const char *>(orig), orig->nla_len),
                 {}};
        if (zone) d.zone.assign(reinterpret_cast<const char *>(zone), zone->nla_len);
        dump.doomed.push_back(std::move(d));
        break;
    }
    return MNL_CB_OK;
}

nlmsghdr *ctnetlink_header(char *buf, std::uint8_t type, std::uint16_t flags, std::uint8_t family) {
    nlmsghdr *nlh = mnl_nlmsg_put_header(buf);
    nlh->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | type;
    nlh->nlmsg_flags = flags;
    auto *nfg = static_cast<nfgenmsg *>(mnl_nlmsg_put_extra_header(nlh, sizeof(nfgenmsg)));
    nfg->nfgen_family = family;
    nfg->version = NFNETLINK_V0;
    nfg->res_id = 0;
    return nlh;
}

// Appends a whole attribute as it came from the kernel.
void put_raw(nlmsghdr *nlh, const std::string &attr) {
    std::memcpy(reinterpret_cast<char *>(nlh) + nlh->nlmsg_len, attr.data(), attr.size());
    nlh->nlmsg_len += MNL_ALIGN(static_cast<unsigned>(attr.size()));
}

int on_ack(const nlmsghdr *, void *) {
    return MNL_CB_OK;
}

// false (errno set) when the dump or a deletion failed; an entry gone meanwhile is no failure.
bool delete_entries(const std::vector<Client> &clients) {
    Socket ct(NETLINK_NETFILTER);
    if (!ct) return false;
    Dump dump{&clients, router_addresses(), {}};
    std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
    if (!ct.talk(
            ctnetlink_header(buf.data(), IPCTNL_MSG_CT_GET, NLM_F_REQUEST | NLM_F_DUMP, AF_UNSPEC),
            on_entry, &dump))
        return false;
    for (const Doomed &d : dump.doomed) {
        nlmsghdr *nlh =
            ctnetlink_header(buf.data(), IPCTNL_MSG_CT_DELETE, NLM_F_REQUEST | NLM_F_ACK, d.family);
        put_raw(nlh, d.tuple);
        if (!d.zone.empty()) put_raw(nlh, d.zone);
        if (!ct.talk(nlh, on_ack, nullptr) && errno != ENOENT) return false;
    }
    return true;
}

// A rule that drops every packet of a MAC through a chain: no address or port narrows it.
bool drops_client(const access_rule &rule, Chain chain) {
    return rule.mac[0] && std::strcmp(rule.target, "DROP") == 0 && !rule.src_ip[0] &&
           !rule.dest_ip[0] && !has_port(rule) &&
           (chain == Chain::forward || chain == Chain::input);
}

}  // namespace

void end_blocked_connections(const std::vector<const access_rule *> &installed) {
    Clients clients;
    for (const access_rule *rule : installed) {
        const Chain chain = chain_of(*rule);
        if (!drops_client(*rule, chain)) continue;
        const auto mac = mac_bytes(rule->mac);
        auto [at, fresh] = clients.index.emplace(mac, clients.list.size());
        if (fresh) clients.list.push_back(Client{mac, false, false, {}});
        Client &client = clients.list[at->second];
        (chain == Chain::forward ? client.forward : client.local) = true;
    }
    if (clients.list.empty()) return;
    if (!find_addresses(clients)) {
        syslog(LOG_WARNING, "connections of blocked clients not ended: neighbours: %s",
               std::strerror(errno));
        return;
    }
    std::vector<Client> found;
    for (Client &c : clients.list)
        if (!c.addresses.empty()) found.push_back(std::move(c));
    if (!found.empty() && !delete_entries(found))
        syslog(LOG_WARNING, "connections of blocked clients not ended: conntrack: %s",
               std::strerror(errno));
}

}  // namespace accessctl
