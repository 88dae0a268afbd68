// The libiptc installer (fw3): one access rule -> one entry at the top of its chain of the
// "filter" table, in a transaction per entry, or one for a whole load.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accessctl.h"
#include "entry_layout.hpp"
#include "installer.hpp"
#include "rule.hpp"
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
    addr.s_addr = address_value(ip);
    mask.s_addr = mask_value(mask_text);
}

void fill_mac(xt_entry_match *m, const char *mac) {
    m->u.match_size = static_cast<__u16>(kMacMatchSize);
    std::strcpy(m->u.user.name, "mac");
    const auto bytes = mac_bytes(mac);
    auto *info = reinterpret_cast<xt_mac_info *>(m->data);
    std::memcpy(info->srcaddr, bytes.data(), bytes.size());
}

void set_range(__u16 range[2], const char *port) {
    const PortRange r = port_range(port);
    range[0] = r.low;
    range[1] = r.high;
}

void fill_ports(ipt_entry *e, xt_entry_match *m, const access_rule &rule) {
    m->u.match_size = static_cast<__u16>(kPortMatchSize);
    ipt_match_proto(e, m, &rule);
    // tcp and udp data share their leading source and destination ranges.
    if (e->ip.proto == IPPROTO_UDP) {
        auto *udp = reinterpret_cast<xt_udp *>(m->data);
        set_range(udp->spts, rule.src_port);
        set_range(udp->dpts, rule.dest_port);
    } else {
        auto *tcp = reinterpret_cast<xt_tcp *>(m->data);
        set_range(tcp->spts, rule.src_port);
        set_range(tcp->dpts, rule.dest_port);
    }
}

// One entry built from a rule, with its duplicate-check mask and chain.
struct Entry {
    Block mask;
    Block bytes;
    const char *chain = nullptr;
    ipt_entry *get() const { return reinterpret_cast<ipt_entry *>(bytes.get()); }
};

enum class Built { ok, no_memory, no_chain };

Built build(const access_rule &rule, Entry &out) {
    const bool has_mac = rule.mac[0] != '\0';
    const bool with_port = has_port(rule);
    const std::size_t total = kEntryHeaderSize + (has_mac ? kMacMatchSize : 0) +
                              (with_port ? kPortMatchSize : 0) + kTargetSize;

    out.mask.reset(static_cast<unsigned char *>(std::calloc(1, total)));
    out.bytes.reset(static_cast<unsigned char *>(std::calloc(1, total)));
    if (!out.mask || !out.bytes) return Built::no_memory;
    std::memset(out.mask.get(), 0xFF, total);

    auto *e = out.get();
    e->target_offset = static_cast<__u16>(total - kTargetSize);
    e->next_offset = static_cast<__u16>(total);

    if (rule.src_ip[0]) set_address(e->ip.src, e->ip.smsk, rule.src_ip, rule.src_mask);
    if (rule.dest_ip[0]) set_address(e->ip.dst, e->ip.dmsk, rule.dest_ip, rule.dest_mask);

    if (rule.in_iface[0]) set_iface(e->ip.iniface, e->ip.iniface_mask, rule.in_iface);
    if (rule.out_iface[0]) set_iface(e->ip.outiface, e->ip.outiface_mask, rule.out_iface);
    // A rule without interfaces never reaches the table, so it is refused before the table
    // is read.
    out.chain = chain_names(chain_of(rule)).iptables;
    if (!out.chain) return Built::no_chain;

    std::size_t offset = kEntryHeaderSize;
    if (has_mac) {
        fill_mac(reinterpret_cast<xt_entry_match *>(out.bytes.get() + offset), rule.mac);
        offset += kMacMatchSize;
    }
    if (with_port)
        fill_ports(e, reinterpret_cast<xt_entry_match *>(out.bytes.get() + offset), rule);

    auto *t = reinterpret_cast<xt_entry_target *>(out.bytes.get() + e->target_offset);
    t->u.target_size = static_cast<__u16>(kTargetSize);
    std::memcpy(t->u.user.name, rule.target, strnlen(rule.target, sizeof rule.target - 1));
    return Built::ok;
}

// One rule, one transaction.
int install(const access_rule &rule) {
    Entry entry;
    switch (build(rule, entry)) {
        case Built::no_memory:
            std::printf("malloc failure");
            return -1;
        case Built::no_chain:
            return -1;
        case Built::ok:
            break;
    }
    Table table(iptc_init("filter"));
    if (!table) die("Error initializing: %s\n");
    if (iptc_check_entry(entry.chain, entry.get(), entry.mask.get(), table.get())) return 0;
    if (!iptc_insert_entry(entry.chain, entry.get(), 0, table.get()))
        die("Error append_entry: %s\n");
    if (!iptc_commit(table.get())) die("Error commit: %s\n");
    return 0;
}

// The bytes of the entry and its chain: two entries of a load with the same key are
// identical under the every-byte mask of the duplicate check.
std::string entry_key(const Entry &entry) {
    std::string key(entry.chain);
    key.push_back('\0');
    key.append(reinterpret_cast<const char *>(entry.bytes.get()), entry.get()->next_offset);
    return key;
}

// A load's entries by section, in the order they were made.
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

// Why a try did not commit: the error number and libiptc's text for it.
struct TryFailure {
    int error_number;
    std::string why;
};

// The entries of sections [begin, end) in one handle and one commit, those already in the
// table (or earlier in the try) left out. Every entry is checked against the table as it
// was before any of them is inserted, so the duplicate check costs one pass over the old
// entries each. A table that cannot be read ends the process, as for a single rule.
std::optional<TryFailure> commit_sections(const std::vector<Section> &sections, std::size_t begin,
                                          std::size_t end) {
    std::vector<const Entry *> entries;
    std::set<std::string> seen;
    for (std::size_t s = begin; s < end; ++s)
        for (const Entry &e : sections[s].entries)
            if (seen.insert(entry_key(e)).second) entries.push_back(&e);
    if (entries.empty()) return std::nullopt;
    Table table(iptc_init("filter"));
    if (!table) die("Error initializing: %s\n");
    std::vector<bool> present(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        present[i] = iptc_check_entry(entries[i]->chain, entries[i]->get(), entries[i]->mask.get(),
                                      table.get()) != 0;
    bool inserted = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (present[i]) continue;
        if (!iptc_insert_entry(entries[i]->chain, entries[i]->get(), 0, table.get())) {
            const int err = errno;
            return TryFailure{err, iptc_strerror(err)};
        }
        inserted = true;
    }
    if (inserted && !iptc_commit(table.get())) {
        const int err = errno;
        return TryFailure{err, iptc_strerror(err)};
    }
    return std::nullopt;
}

// Sections [begin, end) installed; where the packet filter refuses them together, each half
// on its own, down to the single sections it refuses. Each commit puts its entries above
// the earlier ones, so the order is that of one commit.
void install_sections(const std::vector<Section> &sections, std::size_t begin, std::size_t end,
                      std::vector<Refusal> &refused) {
    const std::optional<TryFailure> f = commit_sections(sections, begin, end);
    if (!f) return;
    if (end - begin == 1) {
        refused.push_back({sections[begin].name, f->why, f->error_number});
        return;
    }
    const std::size_t middle = begin + (end - begin) / 2;
    install_sections(sections, begin, middle, refused);
    install_sections(sections, middle, end, refused);
}

}  // namespace

namespace accessctl {

int iptc_insert(const access_rule &rule) {
    return install(rule);
}

void iptc_finish(const std::vector<LoadEvent> &events) {
    std::vector<Section> sections;
    std::vector<bool> no_memory(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != LoadEvent::Kind::rule) continue;
        Entry entry;
        switch (build(events[i].rule, entry)) {
            case Built::no_memory:
                no_memory[i] = true;
                continue;
            case Built::no_chain:
                continue;
            case Built::ok:
                break;
        }
        if (sections.empty() || sections.back().name != events[i].text)
            sections.push_back({events[i].text, {}});
        sections.back().entries.push_back(std::move(entry));
    }
    std::vector<Refusal> refused;
    if (!sections.empty()) install_sections(sections, 0, sections.size(), refused);
    sections.clear();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != LoadEvent::Kind::rule)
            emit(events[i]);
        else if (no_memory[i])
            std::printf("malloc failure");
    }
    finish_load(events, std::move(refused));
}

}  // namespace accessctl
