"""Operating modes: "/router/bridge/get|set" and the relay and WDS switches (reached through
a test plug-in, as the repeater join reaches them)."""

import os
import shutil
import unittest

from harness import BUILD_DIR, Router, RouterCase, tool_output

PLUGIN = os.path.join(BUILD_DIR, "tests", "plugins", "tqtest_modes.so")
UDHCPC = ["-i", "eth0.2", "-T3", "-t3", "-n", "-q", "-f"]


def get(r, key):
    return r.option(key) or None  # an option set to "" is no option


def with_plugin(r):
    shutil.copy(PLUGIN, r.path("usr/lib/tq/tqtest_modes.so"))


ROUTER = {"wireless.sta.wds": "0", "wireless.sta.disabled": "1", "wireless.sta.network": "wwan",
          "tqconfig.bridge": None, "network.lan.macaddr": None, "network.wan.dns": None,
          "network.wan.peerdns": None, "network.stabridge": None, "network.wan.ifname": "eth0.2",
          "network.wan.proto": "dhcp", "network.lan.ifname": "eth0.1", "network.lan.proto": "static",
          "dhcp.lan.ra": "server", "dhcp.lan.dhcpv6": "server", "dhcp.lan.ignore": "0"}
AP = {"tqconfig.bridge": "service", "tqconfig.bridge.mode": "ap", "network.lan.macaddr": "02:11:22:33:44:55",
      "network.stabridge": None, "network.wan.ifname": "none", "network.lan.ifname": "eth0.2 eth0.1",
      "network.lan.proto": "dhcp", "dhcp.lan.ra": None, "dhcp.lan.dhcpv6": None, "dhcp.lan.ignore": "1"}
RELAY = {"wireless.sta.wds": "0", "wireless.sta.network": "wwan", "tqconfig.bridge": "service",
         "tqconfig.bridge.mode": "relay", "network.stabridge": "interface", "network.stabridge.proto": "relay",
         "network.stabridge.network": "lan wwan", "network.wan.ifname": None, "network.lan.ifname": "eth0.1 eth0.2",
         "network.lan.proto": "static", "dhcp.lan.ra": None, "dhcp.lan.dhcpv6": None, "dhcp.lan.ignore": "1",
         "firewall.@zone[1].input": "ACCEPT", "firewall.forwarding_wan": "forwarding",
         "firewall.forwarding_wan.src": "wan", "firewall.forwarding_wan.dest": "lan"}
WDS = {"network.lan.macaddr": "02:66:77:88:99:aa", "wireless.sta.wds": "1", "wireless.sta.network": "lan",
       "tqconfig.bridge": "service", "tqconfig.bridge.mode": "wds", "network.wwan": "interface",
       "network.wwan.proto": "dhcp", "network.wwan.metric": "20", "network.stabridge": None,
       "network.wan.ifname": None, "network.lan.ifname": "eth0.1 eth0.2", "network.lan.proto": "dhcp",
       "dhcp.lan.ignore": "1"}


class Modes(RouterCase):
    root_setup = staticmethod(with_plugin)

    def options(self, keys):
        return {k: get(self.r, k) for k in keys}

    def switch(self, mode):
        self.r.clear_commands()
        answer = self.r.post("/api/router/bridge/set", data={"mode": mode}).json()
        self.r.wait_command(r"^dnsmasq restart$")
        self.assertEqual(self.r.uci("changes")[1], "")
        return answer

    def bridge(self):
        return self.r.get("/api/router/bridge/get").json()

    def test_1_router_mode_with_and_without_a_lan_address(self):
        self.assertEqual(self.bridge(), {"bridge": "router", "code": 0})
        self.assertEqual(self.switch("router"), {"ip": "192.0.2.1", "code": 0})
        self.assertEqual(self.r.commands(), ["network restart", "dnsmasq restart"])
        self.assertEqual(self.options(ROUTER), ROUTER)
        self.r.uci("delete", "network.lan.ipaddr")
        self.r.uci("delete", "network.lan.netmask")
        self.r.uci("commit", "network")
        self.assertEqual(self.switch("router"), {"ip": "192.168.8.1", "netmask": "255.255.255.0", "code": 0})
        self.assertEqual((get(self.r, "network.lan.ipaddr"), get(self.r, "network.lan.netmask")),
                         ("192.168.8.1", "255.255.255.0"))

    def test_2_refused_modes_change_nothing(self):
        self.r.set_answer("tq_wan_detect", "pppoe\n", args=["eth0.2"])
        self.r.set_answer("udhcpc", "ifconfig eth0.2 198.51.100.300 netmask 255.255.255.0\n", args=UDHCPC)
        for params, answer in [({}, {"code": -99}), ({"mode": "relay"}, {"code": -99}),
                               ({"mode": "ap"}, {"msg": "cable not in wan", "code": -8})]:
            self.r.clear_commands()
            self.assertEqual(self.r.post("/api/router/bridge/set", data=params).json(), answer)
            self.assertNotIn("network restart", self.r.commands())
        self.r.set_answer("tq_wan_detect", "dhcp\n", args=["eth0.2"])
        network = self.r.read("etc/config/network")  # with the metric the cable probe set
        for printed in ["ifconfig eth0.2 198.51.100.300 netmask 255.255.255.0\ndefault routers: 198.51.100.1\n",
                        tool_output("udhcpc.txt"), tool_output("udhcpc-with-product-script.txt")]:  # the last: eth0, not eth0.2
            self.r.set_answer("udhcpc", printed, args=UDHCPC)
            self.assertEqual(self.switch("ap"), {"code": -27})
            self.assertIn("udhcpc " + " ".join(UDHCPC), self.r.commands())
        self.assertEqual(self.r.read("etc/config/network"), network)
        self.assertEqual(self.bridge()["bridge"], "router")
        self.r.set_answer("ethtool", tool_output("ethtool-eth0-nolink.txt"), args=["eth0"])
        self.r.clear_commands()
        self.assertEqual(self.r.post("/api/router/bridge/set", data={"mode": "ap"}).json(),
                         {"msg": "cable not in wan", "code": -8})
        self.assertEqual(self.r.commands(), ["ethtool eth0"])
        self.r.set_answer("ethtool", tool_output("ethtool-eth0.txt"), args=["eth0"])

    def test_3_access_point_with_each_dhcp_client_output(self):
        self.r.uci("set", "network.wan.macaddr=02:11:22:33:44:55")
        self.r.uci("commit", "network")
        lease = {"ip": "198.51.100.23", "netmask": "255.255.255.0", "gateway": "198.51.100.1", "code": 0}
        for stdout, stderr, answer in [
                (tool_output("udhcpc-with-product-script.txt").replace("eth0 ", "eth0.2 "), None, lease),
                (tool_output("udhcpc-script-stdout.txt").replace("eth0 ", "eth0.2 "), tool_output("udhcpc.txt"), lease),
                ("", tool_output("udhcpc-nolease.txt"), {"code": 0})]:
            with self.subTest(stdout=stdout):
                self.switch("router")
                self.r.set_answer("udhcpc", stdout, args=UDHCPC, stderr=stderr)
                self.assertEqual(self.switch("ap"), answer)
                self.assertEqual(self.r.commands()[:3],
                                 ["ethtool eth0", "tq_wan_detect eth0.2", "udhcpc " + " ".join(UDHCPC)])
                self.assertEqual(self.options(AP), AP)
                self.assertEqual(self.bridge(), {"bridge": "ap", "code": 0})
        self.assertEqual(self.r.get("/api/wan/info").json(), {"macclone": False, "code": -26})

    def test_4_relay_and_wds_columns_and_what_router_mode_keeps(self):
        self.r.uci("set", "wireless.sta.macaddr=02:66:77:88:99:aa")
        self.r.uci("commit", "wireless")
        self.switch("router")
        self.r.clear_commands()
        self.assertEqual(self.r.get("/api/test/bridgemode", params={"mode": "0"}).json(), {"code": 0})
        self.assertEqual(self.r.commands(), ["opkg update", "opkg install relayd"])
        self.assertEqual(self.options(RELAY), RELAY)
        self.assertEqual(self.r.uci("changes")[1], "")

        self.switch("router")
        kept = ["firewall.@zone[1].input", "firewall.forwarding_wan", "firewall.forwarding_wan.src"]
        self.assertEqual([get(self.r, k) for k in kept], ["ACCEPT", "forwarding", "wan"])
        self.assertEqual(self.options(ROUTER), ROUTER)

        self.r.write("usr/sbin/relayd", "", mode=0o755)
        self.r.uci("set", "network.lan.ifname=eth0.2 eth0.1")
        self.r.uci("commit", "network")
        self.r.clear_commands()
        self.assertEqual(self.r.get("/api/test/bridgemode", params={"mode": "0"}).json(), {"code": 0})
        self.assertEqual(self.r.commands(), [])
        self.assertEqual(get(self.r, "network.lan.ifname"), "eth0.2 eth0.1")

        self.switch("router")
        self.r.uci("set", "network.wwan.metric=99")
        self.r.uci("commit", "network")
        self.assertEqual(self.r.get("/api/test/bridgemode", params={"mode": "1"}).json(), {"code": 0})
        self.assertEqual(self.options(WDS), WDS)
        self.switch("router")
        self.assertEqual((get(self.r, "network.wwan.proto"), get(self.r, "network.wwan.metric")), ("dhcp", "20"))

        config = {p: self.r.read("etc/config/" + p) for p in ("network", "wireless", "dhcp", "firewall", "tqconfig")}
        self.assertEqual(self.r.get("/api/test/bridgemode", params={"mode": "2"}).json(), {"code": 0})
        self.assertEqual({p: self.r.read("etc/config/" + p) for p in config}, config)
        self.assertEqual(self.r.uci("changes")[1], "")


class ModelRules(unittest.TestCase):
    def test_restart_command_per_model(self):
        for model, restart in [("maple", ["network restart", "dnsmasq restart", "swconfig dev switch0 set phy_reset"]),
                               ("larch", ["network restart", "dnsmasq reload"])]:
            with self.subTest(model=model), Router(model=model) as r:
                r.login()
                r.clear_commands()
                self.assertEqual(r.post("/api/router/bridge/set", data={"mode": "router"}).json()["code"], 0)
                r.wait_command("^" + restart[-1] + "$", timeout=15)
                self.assertEqual(r.commands(), restart)

    def test_hazel_has_no_access_point_mode(self):
        with Router(model="hazel") as r:
            r.login()
            r.clear_commands()
            self.assertEqual(r.post("/api/router/bridge/set", data={"mode": "ap"}).json(), {"code": -17})
            self.assertEqual(r.commands(), [])

    def test_larch_ports(self):
        with Router(model="larch", setup=with_plugin) as r:
            r.login()
            r.set_answer("swconfig", tool_output("swconfig-port-show.txt"), args=["dev", "switch0", "port", "0", "show"])
            r.post("/api/router/bridge/set", data={"mode": "router"})
            self.assertIsNone(get(r, "network.lan.ifname"))
            self.assertEqual(r.post("/api/router/bridge/set", data={"mode": "ap"}).json()["code"], 0)
            self.assertEqual((get(r, "network.lan.ifname"), get(r, "network.lan.proto")), ("eth0", "dhcp"))
            r.post("/api/router/bridge/set", data={"mode": "router"})
            r.get("/api/test/bridgemode", params={"mode": "0"})
            self.assertEqual((get(r, "network.lan.ifname"), get(r, "network.wan.ifname")), ("eth0", None))
            r.post("/api/router/bridge/set", data={"mode": "router"})
            r.get("/api/test/bridgemode", params={"mode": "1"})
            self.assertEqual(r.uci("get", "network.lan.ifname")[1], " eth0.2\n")  # no special case on larch


class PluginCalls(unittest.TestCase):
    def test_an_access_point_step_called_by_a_plugin_refuses_a_line_end(self):
        with Router(setup=with_plugin) as r:
            r.login()
            before = r.option("wireless.@wifi-iface[0].ssid")
            for bad in ["Home\nwpa_passphrase=chosen", "Home\x7f"]:
                self.assertEqual(r.post("/api/test/updatessid", data={"id": "0", "newssid": bad}).json(),
                                 {"msg": "format error", "code": -4})
                self.assertEqual(r.option("wireless.@wifi-iface[0].ssid"), before)
            self.assertEqual(r.post("/api/test/updatessid", data={"id": "0", "newssid": "Home2"}).json(),
                             {"code": 0})
            self.assertEqual(r.option("wireless.@wifi-iface[0].ssid"), "Home2")


if __name__ == "__main__":
    unittest.main()
