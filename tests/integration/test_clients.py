"""Client list (open and private wireless drivers) and the MAC block list."""

import json
import os
import re
import shutil
import subprocess
import threading
import unittest

from harness import BUILD_DIR, EMULATED, STUBS, Router, tool_output

fixture = tool_output


def station_dump(ifname, macs):
    """`iw dev <if> station dump` in the real format: the fixture's first station, once per MAC."""
    text = fixture("iw-station-dump.txt")
    block = text[:text.index("Station", 1)]
    return "".join(block.replace("02:11:22:33:44:a1", m).replace("(on wlan0)", "(on %s)" % ifname)
                   for m in macs)


def iw_dev():
    """The fixture's `iw dev` (wlan1, wlan-sta, wlan0) and one more AP interface wlan0-1."""
    text = fixture("iw-dev.txt")
    extra = ("\tInterface wlan0-1\n\t\tifindex 12\n\t\twdev 0x4\n\t\taddr 02:11:22:33:44:5d\n"
             "\t\tssid HomeNet-Guest\n\t\ttype AP\n"
             "\t\tchannel 6 (2437 MHz), width: 20 MHz, center1: 2437 MHz\n\t\ttxpower 20.00 dBm\n")
    return text + extra


def lan_on_port_1(r):
    """The root's LAN device on bridge port 1: in sysfs and in the `brctl showstp br-lan` answer."""
    lan = re.search(r"^lan=(.*)$", r.read("etc/tq/factory"), re.M)
    lan = lan.group(1) if lan else "eth0.1"
    shutil.rmtree(r.path("sys/class/net/br-lan/brif/eth0.1"))
    r.write("sys/class/net/br-lan/brif/%s/port_no" % lan, "0x1\n")
    r.set_answer("brctl", fixture("brctl-showstp.txt").replace("eth0.1 (1)", "%s (1)" % lan),
                 args="showstp br-lan")


# The bridge's addresses (port, MAC, local, ageing timer), in the kernel's order.
BRIDGE_MACS = [(1, "02:11:22:33:44:55", True, 0), (2, "02:11:22:33:44:a1", False, 12.34),
               (1, "02:11:22:33:44:c7", False, 0.51), (10, "02:11:22:33:44:c3", False, 145.2),
               (1, "02:11:22:33:4a:0f", False, 299.99), (2, "02:11:22:33:44:b2", False, 3)]

ARP_HEADER = fixture("proc-net-arp.txt").split("\n", 1)[0] + "\n"


def arp(*rows):
    return ARP_HEADER + "".join("%-16s 0x1         %-11s %s     *        %s\n" % r for r in rows)


LEASES = ("1614600031 02:11:22:33:44:a1 192.0.2.100 laptop-1 01:02:11:22:33:44:a1\n"
          "1614599876 02:11:22:33:44:b5 192.0.2.105 tablet *\n"
          "1614598412 02:11:22:33:4a:0f 192.0.2.103 * 01:02:11:22:33:4a:0f\n")

BLOCKED = """
config access
	option name 'guest_rule'
	option src_network 'lan'

config access
	option name 'mac_block'
	option src_network 'lan'
	option dest_network 'wan'
	list dest_device 'wg0'
	list dest_device 'tun0'
	list dest_device 'tap0'
	option forward 'DROP'
	list mac '02:11:22:33:44:b5'
	list mac '02:11:22:33:44:c7'
"""


def open_driver_setup(radios):
    def setup(r):
        r.set_answer("iw", iw_dev(), args=["dev"])
        r.set_answer("iw", station_dump("wlan1", ["02:11:22:33:44:b5"]), args="dev wlan1 station dump")
        r.set_answer("iw", station_dump("wlan0", ["02:11:22:33:44:a1"]), args="dev wlan0 station dump")
        r.set_answer("iw", station_dump("wlan0-1", ["02:11:22:33:44:d4"]), args="dev wlan0-1 station dump")
        r.set_answer("iw", station_dump("wlan-sta", ["02:11:22:33:44:ee"]), args="dev wlan-sta station dump")
        lan_on_port_1(r)
        r.set_bridge_macs(BRIDGE_MACS)
        r.write("proc/net/arp", arp(("192.0.2.100", "0x2", "02:11:22:33:44:a1", "br-lan"),
                                    ("192.0.2.105", "0x2", "02:11:22:33:44:b5", "br-lan"),
                                    ("192.0.2.130", "0x0", "02:11:22:33:44:d4", "br-lan"),
                                    ("127.0.0.1", "0x0", "02:11:22:33:44:c7", "br-lan"),
                                    ("198.51.100.1", "0x2", "02:11:22:33:44:b5", "eth0.2"),
                                    ("169.254.23.7", "0x2", "02:11:22:33:4a:0f", "br-lan"),
                                    ("192.0.2.110", "0x2", "02:11:22:33:44:a1", "br-lan")))
        r.write("tmp/dhcp.leases", LEASES)
        r.write("etc/config/tq_firewall", BLOCKED)
        if radios == 1:
            r.uci("delete", "wireless.@wifi-device[1]")
            r.uci("commit", "wireless")
    return setup


def members(client):
    return list(client.items())


class OpenDriverList(unittest.TestCase):
    def expected(self, five_g):
        return [
            [("mac", "02:11:22:33:44:b5"), ("blocked", True), ("ip", "192.0.2.105"), ("remote", False),
             ("name", "tablet"), ("type", "2.4G")],
            [("mac", "02:11:22:33:44:a1"), ("blocked", False), ("ip", "192.0.2.110"), ("remote", False),
             ("name", "laptop-1"), ("type", five_g)],
            [("mac", "02:11:22:33:44:d4"), ("blocked", False), ("type", five_g)],
            [("mac", "02:11:22:33:44:c7"), ("blocked", True), ("ip", "127.0.0.1"), ("remote", True),
             ("type", "LAN")],
            [("mac", "02:11:22:33:4a:0f"), ("blocked", False), ("ip", "169.254.23.7"), ("remote", False),
             ("name", "*"), ("type", "LAN")],
        ]

    def test_two_radios_put_wlan0_and_its_siblings_on_5g_and_skip_the_station_interface(self):
        with Router(model="alder", setup=open_driver_setup(2)) as r:
            r.login()
            r.clear_commands()
            got = r.get("/api/client/list").json()
            self.assertEqual(got["code"], 0)
            self.assertEqual([members(c) for c in got["clients"]], self.expected("5G"))
            # One run per tool (one dump per access point), never one per client; the bridge
            # is read in sysfs.
            self.assertEqual(sorted(r.commands()), sorted([
                "iw dev", "iw dev wlan1 station dump", "iw dev wlan0 station dump",
                "iw dev wlan0-1 station dump"]))

    def test_one_radio_puts_every_wireless_client_on_2_4g(self):
        with Router(model="alder", setup=open_driver_setup(1)) as r:
            r.login()
            got = r.get("/api/client/list").json()
            self.assertEqual([members(c) for c in got["clients"]], self.expected("2.4G"))

    def test_an_ssid_naming_interface_never_reaches_a_tool(self):
        def setup(r):
            open_driver_setup(2)(r)
            r.set_answer("iw", "phy#0\n\tInterface wlan0\n\t\tssid x;touch${IFS}pwned Interface\n", args=["dev"])
        with Router(model="alder", setup=setup) as r:
            r.login()
            r.clear_commands()
            got = r.get("/api/client/list").json()
            self.assertEqual([c["mac"] for c in got["clients"]],
                             ["02:11:22:33:44:a1", "02:11:22:33:44:c7", "02:11:22:33:4a:0f"])
            self.assertNotIn("x;touch${IFS}pwned", " ".join(r.commands()))
            self.assertFalse(os.path.exists(r.path("pwned")))


class PrivateDriverList(unittest.TestCase):
    def test_larch_lists_learnt_complete_arp_entries_in_reverse_order(self):
        def setup(r):
            r.set_bridge_macs(BRIDGE_MACS)
            r.write("proc/net/arp", arp(("192.0.2.100", "0x2", "02:11:22:33:44:a1", "br-lan"),
                                        ("198.51.100.1", "0x2", "02:11:22:33:44:c7", "eth0.2"),
                                        ("192.0.2.147", "0x0", "02:11:22:33:44:c3", "br-lan"),
                                        ("169.254.23.7", "0x2", "02:11:22:33:4a:0f", "br-lan"),
                                        ("192.0.2.120", "0x2", "02:11:22:33:44:f9", "br-lan"),
                                        ("192.0.2.101", "0x2", "02:11:22:33:44:b2", "br-lan"),
                                        ("127.0.0.1", "0x2", "02:11:22:33:44:c7", "br-lan")))
            r.write("tmp/dhcp.leases", "1614600031 02:11:22:33:44:a1 192.0.2.100 laptop-1 *\n"
                                       "1614599876 02:11:22:33:44:b2 192.0.2.101 * *\n")
            r.write("etc/config/tq_firewall", BLOCKED.replace("02:11:22:33:44:b5", "02:11:22:33:44:b2"))
        with Router(model="larch", setup=setup) as r:
            r.login()
            r.clear_commands()
            got = r.get("/api/client/list").json()
            self.assertEqual(got["code"], 0)
            self.assertEqual([members(c) for c in got["clients"]], [
                [("name", ""), ("ip", "127.0.0.1"), ("mac", "02:11:22:33:44:c7"), ("remote", True),
                 ("blocked", True), ("type", "LAN")],
                [("name", "*"), ("ip", "192.0.2.101"), ("mac", "02:11:22:33:44:b2"), ("remote", False),
                 ("blocked", True), ("type", "LAN")],
                [("name", "laptop-1"), ("ip", "192.0.2.100"), ("mac", "02:11:22:33:44:a1"), ("remote", False),
                 ("blocked", False), ("type", "LAN")],
            ])
            self.assertEqual(r.commands(), [])


class Block(unittest.TestCase):
    A, B = "02:11:22:33:44:A1", "02:11:22:33:44:b2"

    def setUp(self):
        def setup(r):
            os.remove(r.path("etc/config/tq_firewall"))
        self.r = Router(model="alder", setup=setup)
        self.r.__enter__()
        self.addCleanup(self.r.__exit__, None, None, None)
        self.r.login()

    def block(self, mac, disable):
        return self.r.post("/api/client/block", {"mac": mac, "disable": "true" if disable else "false"}).json()

    def show(self):
        rc, out, _ = self.r.uci("show", "tq_firewall")
        return out if rc == 0 else ""

    def block_sections(self):
        return re.findall(r"^tq_firewall\.(@access\[\d+\]|[^.=]+)\.name='mac_block'$", self.show(), re.M)

    def test_block_again_unblock_the_last_and_block_anew(self):
        r = self.r
        for params in [{"disable": "true"}, {"mac": "", "disable": "true"}]:
            self.assertEqual(r.post("/api/client/block", params).json(),
                             {"msg": "parameter (MAC) missing", "code": -5}, params)
        self.assertFalse(os.path.exists(r.path("etc/config/tq_firewall")))

        self.assertEqual(r.get("/api/client/blocklist").json(), {"macs": [], "code": 0})
        r.clear_commands()
        self.assertEqual(self.block(self.A, True), {"status": True, "code": 0})
        self.assertEqual(os.stat(r.path("etc/config/tq_firewall")).st_mode & 0o777, 0o644)
        self.assertIn("firewall restart", r.commands())
        self.assertEqual(r.uci("get", "tq_firewall.@access[0].name")[1].strip(), "mac_block")
        for option, value in [("src_network", "lan"), ("dest_network", "wan"),
                              ("dest_device", "wg0 tun0 tap0"), ("forward", "DROP"), ("mac", self.A)]:
            self.assertEqual(r.uci("get", "tq_firewall.@access[0].%s" % option)[1].strip(), value, option)

        self.assertEqual(self.block(self.A, True), {"status": True, "code": 0})
        self.block(self.B, True)
        self.assertEqual(r.uci("get", "tq_firewall.@access[0].mac")[1].strip(), "%s %s" % (self.A, self.B))
        # Listed whether or not the devices are on the network.
        self.assertEqual(r.get("/api/client/blocklist").json(), {"macs": [self.A, self.B], "code": 0})
        self.assertEqual(self.block(self.A, False), {"status": False, "code": 0})
        self.assertEqual(r.uci("get", "tq_firewall.@access[0].mac")[1].strip(), self.B)

        self.block(self.B, False)
        self.assertEqual(self.block_sections(), [])

        # The next block makes the section anew, after the sections there are now.
        r.uci("add", "tq_firewall", "access")
        r.uci("set", "tq_firewall.@access[0].name=guest_rule")
        r.uci("commit", "tq_firewall")
        self.block(self.B, True)
        self.assertEqual(r.uci("get", "tq_firewall.@access[1].name")[1].strip(), "mac_block")
        self.assertEqual(r.uci("get", "tq_firewall.@access[1].mac")[1].strip(), self.B)
        self.assertEqual(r.uci("get", "tq_firewall.@access[0].name")[1].strip(), "guest_rule")

    def test_simultaneous_blocks_make_one_section(self):
        cookie = "QSESSIONID=" + self.r.cookies["QSESSIONID"]
        macs = ["02:11:22:33:55:%02x" % i for i in range(8)]
        answers = []

        def one(mac):
            answers.append(self.r.post("/api/client/block", {"mac": mac, "disable": "true"}, cookies=cookie).json())

        threads = [threading.Thread(target=one, args=(m,)) for m in macs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(answers, [{"status": True, "code": 0}] * 8)
        self.assertEqual(len(self.block_sections()), 1)
        self.assertEqual(sorted(self.r.uci("get", "tq_firewall.@access[0].mac")[1].split()), macs)

    def aclboot_and(self, tool, package):
        """aclboot and the packet-filter tool that reads back what it installed."""
        if EMULATED:
            # The emulator passes neither iptables' socket options (IPT_SO_GET_INFO fails
            # with ENOPROTOOPT) nor reliably nftables' netlink messages.
            self.skipTest("aclboot under qemu-user cannot reach the kernel's packet filter")
        if os.geteuid() != 0:
            self.fail("the packet-filter check needs root for a private network namespace (unshare -n)")
        aclboot = os.path.join(BUILD_DIR, "aclboot", "aclboot")
        self.assertTrue(os.access(aclboot, os.X_OK), "%s is missing: build aclboot" % aclboot)
        path = shutil.which(tool) or "/usr/sbin/" + tool
        self.assertTrue(os.access(path, os.X_OK), "%s is missing (Debian package %s)" % (tool, package))
        return aclboot, path

    def test_blocked_macs_become_forward_drops_when_aclboot_loads_them(self):
        aclboot, iptables = self.aclboot_and("iptables-legacy", "iptables")

        r = self.r
        self.block(self.A, True)
        self.block(self.B, True)
        r.write("var/run/fw3.state", "")
        rc, lan_zone, _ = r.run(["fw3", "zone", "lan"])
        rc2, wan_zone, _ = r.run(["fw3", "zone", "wan"])
        self.assertEqual((rc, rc2), (0, 0))
        inputs = lan_zone.split()
        outputs = wan_zone.split() + ["wg0", "tun0", "tap0"]
        self.assertTrue(inputs and outputs)

        rc, out, err = r.run(["unshare", "-n", "sh", "-c", '"$0" && "$1" -S FORWARD', aclboot, iptables],
                             timeout=60)
        self.assertEqual(rc, 0, err)
        rules = [l for l in out.splitlines() if l.startswith("-A FORWARD")]
        # A stored as sent, in capitals; the entry matches it all the same.
        expected = ["-A FORWARD -i %s -o %s -m mac --mac-source %s -j DROP" % (i, o, mac.lower())
                    for mac in (self.A, self.B) for i in inputs for o in outputs]
        self.assertEqual(sorted(rules), sorted(expected))

    def test_on_fw4_blocked_macs_become_drops_in_fw4s_table_when_aclboot_loads_them(self):
        """A root with /sbin/fw4 is an fw4 router: aclboot installs through nftables."""
        aclboot, nft = self.aclboot_and("nft", "nftables")

        r = self.r
        self.block(self.A, True)
        self.block(self.B, True)
        r.write("sbin/fw4", r.read("sbin/reboot"), mode=0o755)
        rc, lan_zone, _ = r.run(["fw4", "zone", "lan"])
        rc2, wan_zone, _ = r.run(["fw4", "zone", "wan"])
        self.assertEqual((rc, rc2), (0, 0))
        inputs = lan_zone.split()
        outputs = wan_zone.split() + ["wg0", "tun0", "tap0"]

        # fw4's table as far as aclboot needs it: its three filter chains.
        table = "add table inet fw4; " + "; ".join(
            "add chain inet fw4 %s { type filter hook %s priority filter; policy %s; }" % (c, c, p)
            for c, p in (("input", "drop"), ("forward", "drop"), ("output", "accept")))
        rc, out, err = r.run(["unshare", "-n", "sh", "-c",
                              '"$1" "$2" && "$0" && "$1" -j list chain inet fw4 tq_firewall_forward',
                              aclboot, nft, table], timeout=60)
        self.assertEqual(rc, 0, err)
        rules = []
        for item in json.loads(out)["nftables"]:
            if "rule" not in item:
                continue
            fields = {}
            for e in item["rule"]["expr"]:
                if "match" in e:
                    left = e["match"]["left"]
                    key = left["meta"]["key"] if "meta" in left else "%(protocol)s %(field)s" % left["payload"]
                    fields[key] = e["match"]["right"]
                else:
                    fields["verdict"] = next(iter(e))
            rules.append((fields.get("iifname"), fields.get("oifname"), fields.get("ether saddr"),
                          fields.get("verdict")))
        expected = [(i, o, mac.lower(), "drop") for mac in (self.A, self.B) for i in inputs for o in outputs]
        self.assertEqual(sorted(rules), sorted(expected))


if __name__ == "__main__":
    unittest.main()
