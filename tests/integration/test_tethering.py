"""Tethering endpoints: candidate devices, the "tethering" interface, its firewall zone."""

import unittest

from harness import Router, RouterCase, tool_output


class Info(unittest.TestCase):
    def test_devices_per_model(self):
        no_usb = "".join(l for l in tool_output("proc-net-dev.txt").splitlines(True) if "usb0" not in l)
        for model, net_dev, answer in [
                ("alder", None, {"devices": ["usb0"], "proto": "tethering", "code": 0}),
                ("linden", None, {"devices": ["usb0"], "proto": "tethering", "code": 0}),  # exact names only
                ("acacia", None, {"devices": ["eth1", "usb0"], "proto": "tethering", "code": 0}),
                ("acacia", no_usb, {"devices": ["eth1"], "proto": "tethering", "code": 0}),
                ("alder", no_usb, {"code": -18}),
                ("hazel", None, {"code": -17}),
                ("larch", None, {"code": -17})]:
            with self.subTest(model=model, usb=net_dev is None), Router(model=model) as r:
                if net_dev is not None:
                    r.write("proc/net/dev", net_dev)
                r.login()
                r.clear_commands()
                self.assertEqual(r.get("/api/tethering/info").json(), answer)
                self.assertEqual(r.commands(), [])


class Tethering(RouterCase):
    def setUp(self):
        self.r.clear_commands()

    def test_1_refused_devices_write_nothing(self):
        for params, code in [({}, -5), ({"device": ""}, -5), ({"device": "usb0;reboot"}, -4),
                             ({"device": "-usb0"}, -4), ({"device": "../usb0"}, -4), ({"device": "a" * 16}, -4)]:
            self.assertEqual(self.r.post("/api/tethering/set", data=params).json(), {"code": code}, params)
        self.assertEqual(self.r.post("/api/tethering/disconnect", data={}).json(), {"code": -5})
        self.assertIsNone(self.r.option("network.tethering"))
        self.assertEqual(self.r.uci("changes")[1], "")
        self.assertEqual(self.r.commands(), [])

    def test_2_set_twice_keeps_the_metric_and_lists_the_zone_once(self):
        self.assertEqual(self.r.post("/api/tethering/set", data={"device": "usb0"}).json(), {"code": 0})
        self.r.wait_command(r"^dnsmasq restart$")
        self.assertEqual(self.r.commands(), ["firewall reload", "network reload", "dnsmasq restart"])
        self.assertEqual([self.r.option("network.tethering." + k) for k in ("proto", "ifname", "metric", "dns", "peerdns")],
                         ["dhcp", "usb0", "30", None, None])
        self.r.uci("set", "network.tethering.metric=35")
        self.r.uci("set", "network.wan.dns=192.0.2.53")
        self.r.uci("set", "network.wan.custom_dns=1")
        self.r.uci("commit", "network")
        self.r.clear_commands()
        self.assertEqual(self.r.post("/api/tethering/set", data={"device": "eth2"}).json(), {"code": 0})
        self.r.wait_command(r"^dnsmasq restart$")
        self.assertEqual(self.r.commands(), ["firewall reload", "network reload", "dnsmasq restart"])
        self.assertEqual([self.r.option("network.tethering." + k) for k in ("ifname", "metric", "dns", "peerdns")],
                         ["eth2", "35", "192.0.2.53", "0"])
        self.assertEqual(self.r.option("firewall.@zone[1].network"), "wan wan6 tethering")
        self.assertEqual(self.r.uci("changes")[1], "")

    def test_3_info_with_the_interface_up(self):
        self.r.set_answer("ifstatus", tool_output("ifstatus-wan-dhcp.json").replace("eth0.2", "eth2"), args=["tethering"])
        got = self.r.get("/api/tethering/info").json()
        self.assertEqual(list(got.items()),
                         [("devices", ["usb0"]), ("ip", "198.51.100.23"), ("mask", "255.255.255.0"),
                          ("proto", "tethering"), ("gateway", "198.51.100.1"),
                          ("dns", ["198.51.100.53", "198.51.100.54"]), ("device", "eth2"), ("code", 0)])
        self.assertEqual(self.r.commands(), ["ifstatus tethering"])

    def test_4_disconnect_keeps_the_zone_list(self):
        self.assertEqual(self.r.post("/api/tethering/disconnect", data={"device": "x"}).json(), {"code": 0})
        self.assertIsNone(self.r.option("network.tethering"))
        self.assertEqual(self.r.option("firewall.@zone[1].network"), "wan wan6 tethering")
        self.r.wait_command(r"^dnsmasq restart$")
        self.assertEqual(self.r.commands(), ["network reload", "dnsmasq restart"])
        self.assertEqual(self.r.get("/api/tethering/info").json(), {"devices": ["usb0"], "proto": "tethering",
                                                                   "code": 0})


class LongValues(RouterCase):
    def test_long_lists_are_read_and_written_back_whole(self):
        networks = ["wan", "wan6"] + ["vpn_tunnel_%02d" % i for i in range(10)]
        servers = " ".join("192.0.2.%d" % (100 + i) for i in range(6))
        self.r.uci("set", "firewall.@zone[1].network=" + " ".join(networks))
        self.r.uci("commit", "firewall")
        for option in ("dns=" + servers, "custom_dns=1"):
            self.r.uci("set", "network.wan." + option)
        self.r.uci("commit", "network")
        self.assertEqual(self.r.post("/api/tethering/set", data={"device": "usb0"}).json(), {"code": 0})
        self.assertEqual(self.r.option("firewall.@zone[1].network"), " ".join(networks + ["tethering"]))
        self.assertEqual(self.r.option("network.tethering.dns"), servers)
        # Every WAN setup adds its network the same way.
        self.assertEqual(self.r.post("/api/wan/access/set", data={"proto": "dhcp"}).json(), {"code": 0})
        self.assertEqual(self.r.option("firewall.@zone[1].network"), " ".join(networks + ["tethering"]))


if __name__ == "__main__":
    unittest.main()
