// The tq_firewall package through the access-rule expansion and the entry builder, with the
// packet-filter library replaced by a recorder that checks every entry it is handed.
#include <libiptc/libiptc.h>
#include <linux/netfilter/x_tables.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "accessctl.h"
#include "fuzz/fuzz_root.hpp"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool ends_within(const char *text, size_t width) {
    return strnlen(text, width) < width;
}

char g_table;
long g_entries;

}  // namespace

extern "C" {

xtc_handle *iptc_init(const char *table) {
    check(std::strcmp(table, "filter") == 0, "table");
    return reinterpret_cast<xtc_handle *>(&g_table);
}
void iptc_free(xtc_handle *) {}
const char *iptc_strerror(int) {
    return "fake";
}
int iptc_commit(xtc_handle *) {
    return 1;
}
int iptc_check_entry(const xt_chainlabel, const ipt_entry *, unsigned char *, xtc_handle *) {
    return 0;
}
int iptc_insert_entry(const xt_chainlabel chain, const ipt_entry *e, unsigned int, xtc_handle *) {
    check(!std::strcmp(chain, "INPUT") || !std::strcmp(chain, "OUTPUT") ||
              !std::strcmp(chain, "FORWARD"),
          "chain");
    check(ends_within(e->ip.iniface, IFNAMSIZ) && ends_within(e->ip.outiface, IFNAMSIZ),
          "interface names end within their field");
    check(e->target_offset >= sizeof(ipt_entry) && e->target_offset < e->next_offset, "offsets");
    const auto *base = reinterpret_cast<const unsigned char *>(e);
    for (unsigned off = sizeof(ipt_entry); off < e->target_offset;) {
        const auto *m = reinterpret_cast<const xt_entry_match *>(base + off);
        check(m->u.match_size > 0 && off + m->u.match_size <= e->target_offset, "match size");
        check(ends_within(m->u.user.name, sizeof m->u.user.name), "match name ends");
        off += m->u.match_size;
    }
    const auto *t = reinterpret_cast<const xt_entry_target *>(base + e->target_offset);
    check(e->target_offset + t->u.target_size == e->next_offset, "target size");
    check(ends_within(t->u.user.name, sizeof t->u.user.name), "target name ends");
    ++g_entries;
    return 1;
}

int LLVMFuzzerInitialize(int *, char ***) {
    const auto &root = fuzz::root();
    // Zones are listed by the firewall tool: a stub that names two devices.
    std::filesystem::create_directories(root / "bin");
    const auto fw3 = root / "bin/fw3";
    std::ofstream(fw3) << "#!/bin/sh\necho br-lan\necho eth0.2\n";
    ::chmod(fw3.c_str(), 0755);
    std::string path =
        (root / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Every value of every list multiplies the rules: long files only measure that.
    size_t statements = 0;
    for (size_t i = 0; i < size; ++i) statements += data[i] == '\n' || data[i] == ';';
    if (statements > 16) return 0;
    const auto &root = fuzz::root();
    {
        std::ofstream f(root / "etc/config/tq_firewall", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    g_entries = 0;
    tq_firewall_start();
    if (std::getenv("FUZZ_SHOW")) std::fprintf(stderr, "%ld entries\n", g_entries);
    return 0;
}

}  // extern "C"
