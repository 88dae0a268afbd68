"""MAC clone: the checks in their order, cloning the caller's own address, reset, restarts."""

import unittest

from harness import Router, RouterCase

OWN = "02:11:22:aa:bb:01"      # the ARP entry of 127.0.0.1, the requesting client
ARP = ("IP address       HW type     Flags       HW address            Mask     Device\n"
       "127.0.0.10       0x1         0x2         02:11:22:33:44:10     *        br-lan\n"
       "127.0.0.1        0x1         0x2         %s     *        br-lan\n" % OWN)
WAN_IFCONFIG = ("eth1      Link encap:Ethernet  HWaddr 20:76:93:3A:BC:02\n"
                "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n")


def setup(r):
    r.write("proc/net/arp", ARP)


def factory_mac(r):
    for line in r.read("etc/tq/factory").splitlines():
        if line.startswith("mac="):
            return line[4:]
    raise AssertionError("the root's factory information names no MAC address")


def assert_ran_in_a_row(test, log, commands):
    """commands appear in the log one right after the other."""
    first = [i for i, line in enumerate(log) if line == commands[0]]
    test.assertTrue(any(log[i:i + len(commands)] == commands for i in first),
                    "%r not in a row in %r" % (commands, log))


class MacClone(RouterCase):
    root_setup = staticmethod(setup)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.factory = factory_mac(cls.r)

    def call(self, path, data=None):
        return self.r.api(path, data)

    def option(self, key):
        return self.r.option(key)

    def macs(self):
        return [self.option(k) for k in
                ("network.wan.macaddr", "wireless.sta.macaddr", "tqconfig.general.macclone")]

    def test_checks_run_in_their_documented_order_and_a_refusal_changes_nothing(self):
        self.call("/router/mac/resetfactory")
        # Its restart runs in the background a second later: let it end before counting.
        self.r.wait_command(r"^wifi$", timeout=30)
        self.r.clear_commands()
        cases = [
            (None, -5, "newmac missing"),
            ("AA:BB:CC:DD:EE", -4, "newmac format error"),
            ("AA:BB:CC:DD:EE:FF:00", -4, "newmac format error"),
            ("A1:BB:CC:DD:EE:FF:00", -4, "newmac format error"),   # pieces before parity
            ("A1:BB:CC:DD:EE:FF", -4, "newmac format error, the first byte should even number"),
            ("a1:bb:cc:dd:ee:f", -4, "newmac format error, the first byte should even number"),
            ("AA:BB:CC:DD:EE:F", -4, "invalid mac"),
            ("AA:BB:CC:DD:EE:FFF", -4, "invalid mac"),
            ("AA:BB:CC:DD:EE:GG", -4, "invalid mac"),
            ("A:BB:CC:DD:EE:FFF", -4, "invalid mac"),
        ]
        for mac, code, msg in cases:
            data = {} if mac is None else {"newmac": mac}
            self.assertEqual(list(self.call("/router/mac/clone", data).items()),
                             [("msg", msg), ("code", code)], mac)
        self.assertEqual(self.macs(), [None, None, None])
        self.assertEqual(self.r.commands(), [])

    def test_cloning_the_callers_own_address_is_marked_and_another_is_not(self):
        r = self.r
        r.clear_commands()
        self.assertEqual(self.call("/router/mac/cloneclient"), {"code": 0})
        self.assertEqual(self.macs(), [OWN.upper(), OWN.upper(), "1"])
        r.wait_command(r"^wifi$")
        assert_ran_in_a_row(self, r.commands(), ["ifdown wan", "ifup wan", "wifi"])

        self.assertEqual(self.call("/router/mac/clone", {"newmac": "0a:1b:2c:3d:4e:5f"}), {"code": 0})
        self.assertEqual(self.macs(), ["0A:1B:2C:3D:4E:5F", "0A:1B:2C:3D:4E:5F", "0"])
        got = r.post("/api/router/mac/get").json()
        self.assertEqual(list(got.items()), [("mac", "0A:1B:2C:3D:4E:5F"), ("factorymac", self.factory),
                                             ("remotemac", OWN), ("code", 0)])

        # The caller's own address typed in by hand counts as its own, in either case.
        self.assertEqual(self.call("/router/mac/clone", {"newmac": OWN}), {"code": 0})
        self.assertEqual(self.macs()[2], "1")

    def test_the_factory_address_in_any_case_resets_to_the_factory_state(self):
        r = self.r
        self.call("/router/mac/clone", {"newmac": "0a:1b:2c:3d:4e:5f"})
        self.assertEqual(self.call("/router/mac/resetfactory"), {"code": 0})
        self.assertEqual(self.macs(), [None, None, None])
        self.call("/router/mac/clone", {"newmac": "0a:1b:2c:3d:4e:5f"})
        self.assertEqual(self.call("/router/mac/clone", {"newmac": self.factory.lower()}), {"code": 0})
        self.assertEqual(self.macs(), [None, None, None])

        # Without a clone the address in use is the WAN interface's own.
        r.clear_commands()
        r.post("/api/router/mac/get")
        asked = [line.split() for line in r.commands() if line.startswith("ifconfig ")]
        self.assertEqual(len(asked), 1, r.commands())
        r.set_answer("ifconfig", WAN_IFCONFIG, args=asked[0][1:])
        self.assertEqual(r.post("/api/router/mac/get").json()["mac"], "20:76:93:3A:BC:02")


class RestartByModel(unittest.TestCase):
    def test_each_model_restarts_with_its_own_command(self):
        expected = {
            "hazel": ["wifi"],
            "larch": ["ifconfig ra0 down", "wifi down", "rmmod mt7628", "insmod mt7628", "wifi"],
            "alder": ["ifdown wan", "ifup wan", "wifi"],
        }
        for model, commands in expected.items():
            with Router(model=model, setup=setup) as r:
                r.login()
                r.clear_commands()
                self.assertEqual(r.post("/api/router/mac/resetfactory").json(), {"code": 0})
                r.wait_command("^" + commands[-1] + "$")
                assert_ran_in_a_row(self, r.commands(), commands)
                self.assertEqual(len([c for c in r.commands() if c.startswith(("wifi", "ifup"))]),
                                 len([c for c in commands if c.startswith(("wifi", "ifup"))]), model)


if __name__ == "__main__":
    unittest.main()
