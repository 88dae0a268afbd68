// Keys through uci_lookup_ptr ("package.section.option=value", @type[i] forms), then the
// edit the first byte picks. Another context then sees the package exactly as the editing
// one holds it, through the change file or after a commit.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_root.hpp"
#include "fuzz/uci_common.hpp"

namespace {

constexpr const char *kNetwork =
    "config interface 'loopback'\n"
    "\toption ifname 'lo'\n"
    "\tlist dns '1.1.1.1'\n"
    "\tlist dns '8.8.8.8'\n"
    "\n"
    "config switch\n"
    "\toption name 'switch0'\n"
    "\n"
    "config switch_vlan\n"
    "\toption vlan '1'\n"
    "\n"
    "config interface 'lan'\n"
    "\toption ipaddr '192.168.1.1'\n";

using Context = tq::Owner<uci_context *, uci_free_context>;

void reset_store() {
    const auto &root = fuzz::root();
    std::ofstream(root / "etc/config/network", std::ios::trunc) << kNetwork;
    ::unlink((root / "tmp/.uci/network").c_str());
}

// Names of anonymous sections are given again on every load: after a commit only the
// content and order can be compared.
std::string fresh_export(const char *package, bool names) {
    Context ctx(uci_alloc_context());
    uci_package *p = nullptr;
    fuzz::check(uci_load(ctx.get(), package, &p) == UCI_OK, "another context loads the package");
    return fuzz::exported(p, names);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    reset_store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const unsigned op = data[0];
    std::string key(reinterpret_cast<const char *>(data + 1), size - 1);

    Context ctx(uci_alloc_context());
    uci_ptr ptr{};
    if (uci_lookup_ptr(ctx.get(), &ptr, key.data(), (op & 0x80) != 0) != UCI_OK) return 0;
    fuzz::check(ptr.p != nullptr && (ptr.flags & uci_ptr::UCI_LOOKUP_DONE),
                "a lookup that passes is done");
    if (ptr.option) fuzz::check(ptr.section != nullptr, "an option lies in a section");

    int rc = UCI_ERR_INVAL;
    switch (op & 7) {
        case 0:
            rc = uci_set(ctx.get(), &ptr);
            break;
        case 1:
            rc = uci_add_list(ctx.get(), &ptr);
            break;
        case 2:
            rc = uci_del_list(ctx.get(), &ptr);
            break;
        case 3:
            rc = uci_delete(ctx.get(), &ptr);
            break;
        case 4:
            rc = uci_rename(ctx.get(), &ptr);
            break;
        default:
            break;
    }
    if (rc == UCI_OK) {
        uci_package *p = ptr.p;
        const std::string name = p->e.name;
        if (op & 0x40) {
            fuzz::check(uci_commit(ctx.get(), &p, false) == UCI_OK, "commit");
            fuzz::check(p != nullptr, "commit leaves the package loaded");
        }
        const bool names = !(op & 0x40);
        const std::string here = fuzz::exported(p, names);
        fuzz::check(fresh_export(name.c_str(), names) == here,
                    "another context sees the same package");
        fuzz::check_round_trip(p);
        reset_store();
    }
    return 0;
}
