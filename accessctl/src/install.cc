// One access rule -> one entry at the top of its chain, one libiptc transaction per entry.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accessctl.h"
#include "entry_layout.hpp"
#include "tqedge.hpp"
#include "tqowner.hpp"

namespace {

using namespace accessctl;

using Block = tq::Malloced<unsigned char>;
using Table = tq::Owner<xtc_handle *, iptc_free>;

// The process ends here on purpose: callers rely on the status carrying the error number.
[[noreturn]] void die(const char *format) {
    int err = errno;
    std::printf(format, iptc_strerror(err));
    std::exit(err);
}

void set_iface(char *name, unsigned char *mask, const char *value) {
    std::size_t len = strnlen(value, IFNAMSIZ - 1);
    std::memcpy(name, value, len);
    std::memset(mask, 0xFF, len + 1);
}

void set_address(in_addr &addr, in_addr &mask, const char *ip, const char *mask_text) {
    addr.s_addr = inet_addr(ip);
    mask.s_addr = inet_addr(mask_text[0] ? mask_text : "255.255.255.255");
}

const char *chain_name(int code) {
    switch (code) {
        case 1:
            return "INPUT";
        case 2:
            return "OUTPUT";
        case 3:
            return "FORWARD";
        default:
            return nullptr;
    }
}

void fill_mac(xt_entry_match *m, const char *mac) {
    m->u.match_size = static_cast<__u16>(kMacMatchSize);
    std::strcpy(m->u.user.name, "mac");
    char lower[18] = {};
    std::memcpy(lower, mac, strnlen(mac, sizeof lower - 1));
    accessctl_tolower(lower, lower);
    unsigned int b[6] = {};
    std::sscanf(lower, "%02x:%02x:%02x:%02x:%02x:%02x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    auto *info = reinterpret_cast<xt_mac_info *>(m->data);
    for (int i = 0; i < 6; ++i) info->srcaddr[i] = static_cast<unsigned char>(b[i] & 0xFF);
}

// An empty port is the whole range.
void port_range(__u16 range[2], const char *port) {
    if (port[0]) {
        range[0] = range[1] = static_cast<__u16>(std::atoi(port));
    } else {
        range[0] = 0;
        range[1] = 0xFFFF;
    }
}

void fill_ports(ipt_entry *e, xt_entry_match *m, const access_rule &rule) {
    m->u.match_size = static_cast<__u16>(kPortMatchSize);
    ipt_match_proto(e, m, &rule);
    // tcp and udp data share their leading source and destination ranges.
    if (e->ip.proto == IPPROTO_UDP) {
        auto *udp = reinterpret_cast<xt_udp *>(m->data);
        port_range(udp->spts, rule.src_port);
        port_range(udp->dpts, rule.dest_port);
    } else {
        auto *tcp = reinterpret_cast<xt_tcp *>(m->data);
        port_range(tcp->spts, rule.src_port);
        port_range(tcp->dpts, rule.dest_port);
    }
}

// Callers outside the loader may hand over fields that fill their whole width.
void terminate_fields(access_rule &r) {
    for (char *field : {r.in_iface, r.out_iface, r.src_ip, r.src_mask, r.dest_ip, r.dest_mask})
        field[15] = '\0';
    r.src_port[5] = r.dest_port[5] = '\0';
    r.mac[17] = '\0';
    r.proto[9] = r.target[9] = '\0';
}

int install(const access_rule &rule) {
    const bool has_mac = rule.mac[0] != '\0';
    const bool has_port = rule.src_port[0] != '\0' || rule.dest_port[0] != '\0';
    const std::size_t total = kEntryHeaderSize + (has_mac ? kMacMatchSize : 0) +
                              (has_port ? kPortMatchSize : 0) + kTargetSize;

    Block mask(static_cast<unsigned char *>(std::calloc(1, total)));
    Block bytes(static_cast<unsigned char *>(std::calloc(1, total)));
    if (!mask || !bytes) {
        std::printf("malloc failure");
        return -1;
    }
    std::memset(mask.get(), 0xFF, total);

    auto *e = reinterpret_cast<ipt_entry *>(bytes.get());
    e->target_offset = static_cast<__u16>(total - kTargetSize);
    e->next_offset = static_cast<__u16>(total);

    if (rule.src_ip[0]) set_address(e->ip.src, e->ip.smsk, rule.src_ip, rule.src_mask);
    if (rule.dest_ip[0]) set_address(e->ip.dst, e->ip.dmsk, rule.dest_ip, rule.dest_mask);

    int chain_code = 0;
    if (rule.in_iface[0]) {
        set_iface(e->ip.iniface, e->ip.iniface_mask, rule.in_iface);
        chain_code |= 1;
    }
    if (rule.out_iface[0]) {
        set_iface(e->ip.outiface, e->ip.outiface_mask, rule.out_iface);
        chain_code |= 2;
    }
    // A rule without interfaces never reaches the table, so it is refused before the table
    // is read.
    const char *chain = chain_name(chain_code);
    if (!chain) return -1;

    std::size_t offset = kEntryHeaderSize;
    if (has_mac) {
        fill_mac(reinterpret_cast<xt_entry_match *>(bytes.get() + offset), rule.mac);
        offset += kMacMatchSize;
    }
    if (has_port) fill_ports(e, reinterpret_cast<xt_entry_match *>(bytes.get() + offset), rule);

    auto *t = reinterpret_cast<xt_entry_target *>(bytes.get() + e->target_offset);
    t->u.target_size = static_cast<__u16>(kTargetSize);
    std::memcpy(t->u.user.name, rule.target, strnlen(rule.target, sizeof rule.target - 1));

    Table table(iptc_init("filter"));
    if (!table) die("Error initializing: %s\n");
    if (iptc_check_entry(chain, e, mask.get(), table.get())) return 0;
    if (!iptc_insert_entry(chain, e, 0, table.get())) die("Error append_entry: %s\n");
    if (!iptc_commit(table.get())) die("Error commit: %s\n");
    return 0;
}

}  // namespace

extern "C" ACCESSCTL_API int insert_access_ctrl(struct access_rule rule) {
    return tq::edge_hold(
        [&] {
            terminate_fields(rule);
            return install(rule);
        },
        [] {
            std::printf("malloc failure");
            return -1;
        });
}

extern "C" ACCESSCTL_API int ipt_match_proto(struct ipt_entry *entry, struct xt_entry_match *match,
                                             const struct access_rule *rule) {
    const char *proto = rule->proto;
    if (proto[0] == '\0' || std::strcmp(proto, "tcp") == 0) {
        std::strcpy(match->u.user.name, "tcp");
        entry->ip.proto = IPPROTO_TCP;
    } else if (std::strcmp(proto, "udp") == 0) {
        std::strcpy(match->u.user.name, "udp");
        entry->ip.proto = IPPROTO_UDP;
    } else {
        std::memcpy(match->u.user.name, proto, strnlen(proto, sizeof rule->proto - 1));
    }
    return 0;
}

extern "C" ACCESSCTL_API void accessctl_tolower(const char *src, char *dst) {
    std::size_t i = 0;
    for (; i < 1023 && src[i] != '\0'; ++i) {
        char c = src[i];
        dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    dst[i] = '\0';
}
