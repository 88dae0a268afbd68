// Change files: every entry read is written back as the same entry, and a package with the
// entries applied still writes a file that loads to the same package.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/uci_common.hpp"

namespace {

constexpr std::string_view kBase =
    "config interface 'loopback'\n"
    "\toption ifname 'lo'\n"
    "\toption proto 'static'\n"
    "\tlist dns '1.1.1.1'\n"
    "\tlist dns '8.8.8.8'\n"
    "\n"
    "config switch\n"
    "\toption name 'switch0'\n"
    "\n"
    "config interface 'lan'\n"
    "\toption ipaddr '192.168.1.1'\n";

bool same(const tquci::Change &a, const tquci::Change &b) {
    return a.cmd == b.cmd && a.section == b.section && a.option == b.option &&
           a.has_value == b.has_value && a.value == b.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<tquci::Change> changes = tquci::parse_changes("network", text);

    std::string written;
    for (const auto &c : changes) tquci::format_change(written, "network", c);
    std::vector<tquci::Change> again = tquci::parse_changes("network", written);
    fuzz::check(again.size() == changes.size(), "written entries read back, all of them");
    for (size_t i = 0; i < changes.size(); ++i)
        fuzz::check(same(changes[i], again[i]), "written entries read back the same");

    bool ok = false;
    fuzz::Package p = fuzz::parse("network", kBase, true, &ok);
    fuzz::check(ok, "base package loads");
    for (const auto &c : changes) tquci::apply_change(p.get(), c);
    fuzz::check_round_trip(p.get());
    return 0;
}
