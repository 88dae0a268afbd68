"""LAN endpoints: access-point information without login, LAN information, new LAN address."""

import json
import os
import shutil
import unittest

from harness import Router


def no_bridge(r):
    shutil.rmtree(r.path("sys/class/net/br-lan"))
    r.set_answer("ifconfig", "", args=["br-lan"], rc=1,
                 stderr="ifconfig: br-lan: error fetching interface information: Device not found\n")


class LanInfo(unittest.TestCase):
    def test_lan_address_protocol_and_netmask(self):
        with Router(model="alder") as r:
            r.login()
            self.assertEqual(r.get("/api/router/laninfo").json(),
                             {"ip": "192.0.2.1", "proto": "static", "netmask": "255.255.255.0", "code": 0})
            r.uci("delete", "network.lan.proto")
            r.uci("commit", "network")
            self.assertEqual(r.get("/api/router/laninfo").json()["proto"], "")

    def test_without_the_bridge_the_lan_is_not_ready(self):
        with Router(model="alder", setup=no_bridge) as r:
            r.login()
            self.assertEqual(r.get("/api/router/laninfo").json(), {"msg": "lan not ready", "code": -99})

    def test_access_point_information_needs_no_login_and_holds_no_key(self):
        with Router(model="alder") as r:
            resp = r.get("/api/router/nologin/apinfo", cookies=False)
            got = resp.json()
            self.assertEqual(got["code"], 0)
            self.assertIn("aplist", got)
            for secret in ("homenet-key-24", "homenet-key-5g"):
                self.assertNotIn(secret, resp.text)

            def keys(v):
                if isinstance(v, dict):
                    return set(v) | set().union(*(keys(x) for x in v.values()))
                if isinstance(v, list):
                    return set().union(*(keys(x) for x in v)) if v else set()
                return set()
            self.assertFalse({"key", "password", "pwd"} & keys(got))


class SetLanIp(unittest.TestCase):
    def test_checks_come_before_any_change(self):
        with Router(model="alder") as r:
            r.login()
            network = r.read("etc/config/network")
            r.clear_commands()
            for params, code, msg in [({}, -5, "newip missing"), ({"newip": ""}, -5, "newip missing"),
                                      ({"newip": "192.0.2.256"}, -4, "newip format error"),
                                      ({"newip": "192.0.2"}, -4, "newip format error"),
                                      ({"newip": "192.0.2.7;reboot"}, -4, "newip format error")]:
                self.assertEqual(r.get("/api/router/setlanip", params=params).json(), {"msg": msg, "code": code},
                                 params)
            # The address the LAN has already: nothing changes, nothing restarts.
            self.assertEqual(r.get("/api/router/setlanip", params={"newip": "192.0.2.1"}).json(), {"code": 0})
            self.assertEqual(r.read("etc/config/network"), network)
            self.assertEqual(r.commands(), [])

    def test_new_address_is_stored_and_the_restart_depends_on_the_model(self):
        for model, restart in [
                ("alder", ["network restart", "dnsmasq restart", "ifup lan"]),
                ("maple", ["network reload", "dnsmasq restart", "ifup lan", "swconfig dev switch0 set phy_reset"]),
                ("larch", ["network restart", "dnsmasq reload"])]:
            with Router(model=model) as r:
                r.login()
                r.clear_commands()
                self.assertEqual(r.get("/api/router/setlanip", params={"newip": "192.0.2.9"}).json(), {"code": 0})
                for key in ("network.lan.ipaddr", "dhcp.localhost.ip"):
                    self.assertEqual(r.uci("get", key)[1].strip(), "192.0.2.9", key)
                r.wait_command(r"^" + restart[-1] + r"$")
                self.assertEqual(r.commands(), restart, model)


if __name__ == "__main__":
    unittest.main()
