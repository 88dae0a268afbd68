// The readers of tool outputs and /proc files behind the client list and the status page.
// The fuzzed text stands for every tool's output at once; the device, MAC and port they
// are asked about come from the front of the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/endpoints/network/client_parse.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string dev = in.ConsumeRandomLengthString(20);
    const std::string mac = in.ConsumeRandomLengthString(20);
    const std::string port = in.ConsumeRandomLengthString(4);
    const std::string text = in.ConsumeRemainingBytesAsString();

    for (const auto &name : clients::iw_interfaces(text)) check(clients::is_ifname(name));
    check(clients::iw_interfaces(text).size() <= 10);
    for (const auto &m : clients::station_macs(text)) check(!m.empty() && m.size() <= 17);
    check(clients::bridge_port_of(text, dev).size() <= 15);
    for (const auto &m : clients::learned_macs(text, port)) check(m.size() <= 17);
    clients::nonlocal_mac_text(text);
    const std::string macs = clients::showmacs_from_fdb(text);
    check(clients::learned_macs(macs, port).size() <= text.size() / 16);
    check(clients::sysfs_timer_text(text).size() <= 12);
    clients::bridge_port_of(clients::showstp_names(dev, {{mac, port}, {dev, text}}), dev);
    auto arp = clients::arp_bridge_lines(text);
    for (const auto &l : arp)
        check(l.ip.size() <= 15 && l.type.size() <= 7 && l.flags.size() <= 7 && l.mac.size() <= 17);
    clients::arp_ip_for(arp, mac, true);
    clients::arp_ip_for(arp, mac, false);
    if (auto n = clients::lease_name_for(text, mac)) check(n->size() <= 64);
    check(clients::lease_name_grep(text, mac).size() <= 63);
    clients::arp_clients(text, text);
    check(clients::meminfo_value(text, dev).size() <= 15);
    check(!clients::uptime_text(text).empty());
    check(clients::first_line(text, 31).size() <= 31);
    check(clients::banner_release(text).size() <= 127);
    return 0;
}
