"""DNS endpoints: the three upstream modes of dnsmasq, force DNS, rebind protection."""

import unittest

from harness import RouterCase

OPTIONS = ["dhcp.@dnsmasq[0].server", "dhcp.@dnsmasq[0].noresolv", "tqconfig.general.auto_dns",
           "tqconfig.general.manual_dns", "tqconfig.general.cloudflare_dns", "unbound.@unbound[0].enable"]
UNBOUND = "127.0.0.1#53535"


def state(r):
    return [r.option(k) for k in OPTIONS]


class DnsModes(RouterCase):
    def set_dns(self, **params):
        return self.r.post("/api/dns/set", data={k: str(v).lower() for k, v in params.items()}).json()

    def test_1_fresh_system_reads_as_automatic(self):
        self.assertEqual(list(self.r.get("/api/dns/get").json().items()),
                         [("manual_dns", False), ("custom_dns", ""), ("force_dns", False), ("auto_dns", True),
                          ("cloudflare_dns", False), ("rebind_protection", True), ("code", 0)])

    def test_2_each_request_leaves_its_options(self):
        # request, answer, then [server list, noresolv, auto, manual, cloudflare, unbound enable]
        cases = [
            (dict(cloudflare_dns=True), {"code": 0}, [UNBOUND, "1", "0", "0", "1", "1"]),
            (dict(manual_dns=True, dns1="192.0.2.53"), {"code": 0}, ["192.0.2.53", "1", "0", "1", "0", "0"]),
            (dict(manual_dns=True, dns1="", dns2="198.51.100.9"), {"code": 0},
             ["198.51.100.9", "1", "0", "1", "0", "0"]),
            (dict(manual_dns=True, dns1="192.0.2.53", dns2="198.51.100.9"), {"code": 0},
             ["192.0.2.53 198.51.100.9", "1", "0", "1", "0", "0"]),
            (dict(manual_dns=True, dns1="", dns2=""), {"code": 0}, [None, None, "0", "1", "0", "0"]),
            (dict(manual_dns=True), {"msg": "dns missing", "code": -5}, [None, None, "0", "1", "0", "0"]),
            (dict(auto_dns=True), {"code": 0}, [None, None, "1", "0", "0", "0"]),
            (dict(auto_dns=True, manual_dns=True, dns1="192.0.2.53"),
             {"msg": "auto_dns cloudflare_dns manual_dns only a ture", "code": -4}, [None, None, "1", "0", "0", "0"]),
            # No mode: only force DNS and rebind protection change.
            (dict(force_dns=True, rebind_protection=False), {"code": 0}, [None, None, "1", "0", "0", "0"]),
        ]
        for params, answer, options in cases:
            with self.subTest(params=params):
                self.r.clear_commands()
                self.assertEqual(self.set_dns(**params), answer)
                self.assertEqual(state(self.r), options)
                self.assertEqual(self.r.uci("changes")[1], "")
                if answer.get("msg", "").startswith("auto_dns"):
                    self.assertEqual(self.r.commands(), [])
                else:
                    self.r.wait_command(r"^dnsmasq restart$")
                    self.assertEqual(self.r.commands()[0], "firewall restart")
        self.assertEqual(self.r.option("tqconfig.general.force_dns"), "yes")
        self.assertEqual(self.r.option("dhcp.@dnsmasq[0].rebind_protection"), "0")
        got = self.r.get("/api/dns/get").json()
        self.assertEqual((got["force_dns"], got["rebind_protection"], got["auto_dns"]), (True, False, True))

    def test_3_refused_manual_setup_leaves_the_mode_and_unbound_as_they_were(self):
        self.assertEqual(self.set_dns(cloudflare_dns=True), {"code": 0})
        self.r.wait_command(r"^dnsmasq restart$")
        before = state(self.r)
        for dns1, dns2 in [("192.0.2.53", "198.51.100.300"), ("192.0.2.53;reboot", "198.51.100.9"),
                           (None, "not an address")]:
            params = dict(manual_dns=True, dns2=dns2, **({"dns1": dns1} if dns1 is not None else {}))
            self.r.clear_commands()
            self.assertEqual(self.set_dns(**params), {"msg": "dns format error", "code": -4})
            self.assertEqual(state(self.r), before)
            self.assertEqual(self.r.uci("changes")[1], "")
            self.r.wait_command(r"^dnsmasq restart$")
            self.assertNotIn("unbound stop", self.r.commands())
        # A later, unrelated save of dhcp commits nothing of the refused request.
        self.r.uci("set", "dhcp.lan.leasetime=24h")
        self.r.uci("commit", "dhcp")
        self.assertEqual(state(self.r), before)
        self.assertEqual(self.r.read("etc/config/dhcp").count("198.51.100"), 0)

    def test_4_get_reports_unbound_mode_and_repairs_a_list_set_by_hand(self):
        self.assertEqual(self.set_dns(cloudflare_dns=True), {"code": 0})
        got = self.r.get("/api/dns/get").json()
        self.assertEqual((got["cloudflare_dns"], got["manual_dns"], got["custom_dns"], got["auto_dns"]),
                         (True, False, "", False))
        self.assertEqual(self.r.option("tqconfig.general.manual_dns"), "0")

        self.r.uci("delete", "dhcp.@dnsmasq[0].server")
        self.r.uci("add_list", "dhcp.@dnsmasq[0].server=9.9.9.9")
        self.r.uci("commit", "dhcp")
        self.r.uci("set", "tqconfig.general.custom_dns=old")
        self.r.uci("commit", "tqconfig")
        got = self.r.get("/api/dns/get").json()
        self.assertEqual((got["manual_dns"], got["custom_dns"]), (True, "9.9.9.9"))
        self.assertEqual(self.r.option("tqconfig.general.manual_dns"), "1")
        self.assertIsNone(self.r.option("tqconfig.general.custom_dns"))
        self.assertEqual(self.r.uci("changes")[1], "")


if __name__ == "__main__":
    unittest.main()
