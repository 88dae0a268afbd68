"""WAN endpoints: status, cable probe, DHCP/static/PPPoE setup, detection, port switch."""

import os
import subprocess
import tempfile
import threading
import time
import unittest

from harness import Router, RouterCase, tool_output


def uci_set(r, *pairs, commit=("network",)):
    for p in pairs:
        r.uci("set", p)
    for package in commit:
        r.uci("commit", package)


class WanInfo(RouterCase):
    def setUp(self):
        self.r.set_answer("ifstatus", tool_output("ifstatus-wan-dhcp.json"), args=["wan"])
        self.r.set_answer("ethtool", tool_output("ethtool-eth0.txt"), args=["eth0"])

    def test_members_for_each_status_answer(self):
        dhcp = [("macclone", False), ("cableinwan", True), ("ip", "198.51.100.23"), ("mask", "255.255.255.0"),
                ("proto", "dhcp"), ("gateway", "198.51.100.1"), ("dns", ["198.51.100.53", "198.51.100.54"]),
                ("device", "eth0.2"), ("code", 0)]
        pppoe = [("macclone", False), ("cableinwan", True), ("ip", "203.0.113.45"), ("mask", "255.255.255.255"),
                 ("proto", "pppoe"), ("gateway", "203.0.113.1"), ("dns", ["198.51.100.53", "198.51.100.54"]),
                 ("device", "eth0.2"), ("username", "user@isp"), ("password", "s3cret"), ("code", 0)]
        pending = [("macclone", False), ("cableinwan", True), ("proto", "pppoe"), ("device", "eth0.2"),
                   ("username", "user@isp"), ("password", "s3cret"), ("code", 0)]
        routed = tool_output("ifstatus-wan-dhcp.json").replace('"target": "0.0.0.0"', '"target": "10.0.0.0"')
        uci_set(self.r, "network.wan.username=user@isp", "network.wan.password=s3cret")
        for answer, rc, members in [
                (tool_output("ifstatus-wan-dhcp.json"), 0, dhcp),
                (tool_output("ifstatus-wan-pppoe.json"), 0, pppoe),
                (tool_output("ifstatus-wan-pending.json"), 0, pending),
                (tool_output("ifstatus-notfound.txt").replace("nosuch", "wan"), 1, dhcp[:2] + [("code", 0)]),
                (routed, 0, dhcp[:5] + [("gateway", "10.0.0.0")] + dhcp[6:])]:
            with self.subTest(answer=answer[:40]):
                self.r.set_answer("ifstatus", answer, args=["wan"], rc=rc)
                self.assertEqual(list(self.r.get("/api/wan/info").json().items()), members)

    def test_manual_dns_lists_the_dnsmasq_servers(self):
        self.r.uci("add_list", "dhcp.@dnsmasq[0].server=192.0.2.53")
        self.r.uci("add_list", "dhcp.@dnsmasq[0].server=192.0.2.54")
        uci_set(self.r, "tqconfig.general.manual_dns=1", commit=("dhcp", "tqconfig"))
        try:
            self.assertEqual(self.r.get("/api/wan/info").json()["dns"], ["192.0.2.53", "192.0.2.54"])
        finally:
            self.r.uci("delete", "dhcp.@dnsmasq[0].server")
            uci_set(self.r, "tqconfig.general.manual_dns=0", commit=("dhcp", "tqconfig"))

    def test_refusals_in_their_order(self):
        uci_set(self.r, "tqconfig.bridge=service", "tqconfig.bridge.mode=ap", commit=("tqconfig",))
        self.assertEqual(self.r.get("/api/wan/info").json(), {"macclone": False, "code": -26})
        self.r.uci("delete", "tqconfig.bridge")
        self.r.uci("commit", "tqconfig")

        self.r.set_answer("ethtool", tool_output("ethtool-eth0-nolink.txt"), args=["eth0"])
        self.assertEqual(self.r.get("/api/wan/info").json(),
                         {"macclone": False, "msg": "cable not in wan", "code": -8})
        self.r.set_answer("ethtool", tool_output("ethtool-eth0.txt"), args=["eth0"])

        ifname = self.r.option("network.wan.ifname")
        self.r.uci("delete", "network.wan.ifname")
        self.r.uci("commit", "network")
        self.assertEqual(self.r.get("/api/wan/info").json(), {"macclone": False, "msg": "no wan", "code": -99})
        uci_set(self.r, "network.wan.ifname=" + ifname)


ARP = ("IP address       HW type     Flags       HW address            Mask     Device\n"
       "{ip}        0x1         0x2         02:aa:bb:cc:dd:01     *        br-lan\n")


class WanInfoOnHazel(unittest.TestCase):
    def test_macclone_is_set_for_the_client_whose_address_matches_whole(self):
        with Router(model="hazel") as r:
            r.login()
            uci_set(r, "wireless.sta.macaddr=02:aa:bb:cc:dd:01", commit=("wireless",))
            # 127.0.0.10 is no entry of 127.0.0.1, the client's address.
            r.write("proc/net/arp", ARP.format(ip="127.0.0.10"))
            want = {"macclone": False, "proto": "", "msg": "cable not in wan", "code": -17}
            self.assertEqual(r.get("/api/wan/info").json(), want)
            self.assertIsNone(r.option("tqconfig.general.macclone"))
            r.write("proc/net/arp", ARP.format(ip="127.0.0.1 "))
            self.assertEqual(r.get("/api/wan/info").json(), want)
            self.assertEqual(r.option("tqconfig.general.macclone"), "1")
            self.assertEqual(r.get("/api/wan/info").json()["macclone"], True)


class CableProbe(unittest.TestCase):
    def test_probe_per_model_and_the_metric_it_sets_once(self):
        for model, argv, up, down in [
                ("acacia", ["dev", "switch0", "port", "0", "show"], "swconfig-port-show.txt", "swconfig-port-show-down.txt"),
                ("linden", ["dev", "switch0", "port", "0", "show"], "swconfig-port-show.txt", "swconfig-port-show-down.txt"),
                ("maple", ["dev", "switch0", "port", "1", "show"], "swconfig-port-show.txt", "swconfig-port-show-down.txt"),
                ("alder", ["eth0"], "ethtool-eth0.txt", "ethtool-eth0-nolink.txt")]:
            with self.subTest(model=model), Router(model=model) as r:
                cmd = "swconfig" if argv[0] == "dev" else "ethtool"
                r.login()
                r.uci("delete", "network.wan.metric")
                r.uci("commit", "network")
                r.set_answer(cmd, tool_output(down), args=argv)
                r.clear_commands()
                self.assertEqual(r.get("/api/wan/cableconnected").json(), {"CableInWan": False, "code": 0})
                self.assertEqual(r.commands(), [" ".join([cmd] + argv)])
                self.assertIsNone(r.option("network.wan.metric"))
                r.set_answer(cmd, tool_output(up), args=argv)
                self.assertEqual(r.get("/api/wan/cableconnected").json(), {"CableInWan": True, "code": 0})
                self.assertEqual(r.option("network.wan.metric"), "10")
                uci_set(r, "network.wan.metric=5")
                r.get("/api/wan/cableconnected")
                self.assertEqual(r.option("network.wan.metric"), "5")


class AccessSet(RouterCase):
    def setUp(self):
        self.r.clear_commands()

    def test_1_refused_setups_change_nothing(self):
        network = self.r.read("etc/config/network")
        good = {"proto": "static", "ipaddr": "198.51.100.7", "gateway": "198.51.100.1",
                "netmask": "255.255.255.0", "dns1": "192.0.2.53", "dns2": "192.0.2.54"}
        cases = [
            ({}, "missing proto configuration information", -5),
            ({"proto": "l2tp"}, "unknow proto", -4),
            (dict(good, ipaddr="198.51.100.256"), "ipaddr format error", -4),
            (dict(good, ipaddr="198.51.100.7;reboot", gateway="x"), "ipaddr format error", -4),
            (dict(good, gateway="198.51.100"), "gateway format error", -4),
            (dict(good, gateway="bad", netmask="bad"), "gateway format error", -4),
            (dict(good, netmask=""), "netmask format error", -4),
            ({k: v for k, v in good.items() if k != "dns1"}, "dns missing", -5),
            (dict(good, dns1=""), "dns missing", -5),
            (dict(good, dns1="192.0.2.x"), "dns format error", -4),
            (dict(good, dns2="192.0.2.54 192.0.2.55"), "dns format error", -4),
            ({"proto": "pppoe", "password": "pw"}, "missing username/password configuration information", -5),
            ({"proto": "pppoe", "username": "u", "password": ""},
             "missing username/password configuration information", -5),
            ({"proto": "pppoe", "username": "u" * 129, "password": "pw"}, None, -4),
            ({"proto": "pppoe", "username": "u", "password": "p" * 129}, None, -4),
        ]
        for params, msg, code in cases:
            with self.subTest(params=params):
                want = {"code": code} if msg is None else {"msg": msg, "code": code}
                self.assertEqual(self.r.post("/api/wan/access/set", data=params).json(), want)
                self.assertEqual(self.r.uci("changes")[1], "")
        # A later commit of network by anyone finds nothing left over.
        self.r.uci("commit", "network")
        self.assertEqual(self.r.read("etc/config/network"), network)
        self.assertEqual(self.r.commands(), [])

    def test_2_static_with_one_dns_server_and_the_zone_list_merge(self):
        uci_set(self.r, "firewall.@zone[1].network='wan' 'wan6'", commit=("firewall",))
        params = {"proto": "static", "ipaddr": "198.51.100.7", "gateway": "198.51.100.1", "netmask": "255.255.255.0",
                  "dns1": "192.0.2.53"}
        self.assertEqual(self.r.post("/api/wan/access/set", data=params).json(), {"code": 0})
        for key, value in [("proto", "static"), ("ifname", "eth0.2"), ("ipaddr", "198.51.100.7"),
                           ("gateway", "198.51.100.1"), ("netmask", "255.255.255.0"), ("dns", "192.0.2.53"),
                           ("peerdns", "0")]:
            self.assertEqual(self.r.option("network.wan." + key), value, key)
        self.assertEqual(self.r.option("firewall.@zone[1].network"), "wan wan6")
        self.r.wait_command(r"^dnsmasq restart$")
        self.assertEqual(self.r.commands(), ["firewall reload", "network reload", "dnsmasq restart"])
        self.assertEqual(self.r.uci("changes")[1], "")

    def test_3_dhcp_removes_the_static_addresses(self):
        self.assertEqual(self.r.post("/api/wan/access/set", data={"proto": "dhcp"}).json(), {"code": 0})
        for key, value in [("proto", "dhcp"), ("ifname", "eth0.2"), ("ipaddr", None), ("gateway", None),
                           ("netmask", None), ("dns", None), ("peerdns", "1")]:
            self.assertEqual(self.r.option("network.wan." + key), value, key)
        self.assertEqual(self.r.option("firewall.@zone[1].network"), "wan wan6")
        self.r.wait_command(r"^dnsmasq restart$")

    def test_4_pppoe_outcomes_from_the_pppd_log(self):
        user = "u" * 128
        outcomes = [("logread-pppd-authfail.txt", -9), ("logread-pppd-success.txt", 0), ("logread-pppd.txt", 0),
                    (None, 0)]
        results = {}

        def run(log, code):
            with Router(model="alder") as r:
                r.login()
                r.set_answer("logread", tool_output(log) if log else "")
                got = r.post("/api/wan/access/set", data={"proto": "pppoe", "username": user,
                                                          "password": "pw'; reboot"}).json()
                results[log] = (got, [r.option("network.wan." + k) for k in
                                      ("proto", "username", "password", "disabled", "ipaddr")])

        threads = [threading.Thread(target=run, args=o) for o in outcomes]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for log, code in outcomes:
            got, options = results[log]
            want = {"msg": tool_output(log), "code": -9} if code else {"code": 0}
            self.assertEqual(got, want, log)
            self.assertEqual(options, ["pppoe", user, "pw'; reboot", "0", None], log)


class PppoeEnable(RouterCase):
    def test_enable_true_takes_the_wan_down(self):
        self.r.clear_commands()
        self.assertEqual(self.r.get("/api/wan/pppoe/enable", params={"enable": "true"}).json(),
                         {"msg": "missing proto configuration information", "code": -5})
        self.assertEqual(self.r.commands(), [])
        for enable, disabled in [("true", "1"), ("false", "0"), (None, "0")]:
            params = {"proto": ""}
            if enable:
                params["enable"] = enable
            self.r.clear_commands()
            self.assertEqual(self.r.get("/api/wan/pppoe/enable", params=params).json(), {"code": 0})
            self.assertEqual(self.r.option("network.wan.disabled"), disabled)
            self.assertEqual(self.r.commands(), ["network reload"])


class FakeDetector:
    """A tq_wan_detect process of this root that runs for a while, as the detector's own
    process would (api counts only processes started under its root)."""

    def __init__(self, device, root):
        self.dir = tempfile.mkdtemp()
        path = os.path.join(self.dir, "tq_wan_detect")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nsleep 30\n")
        os.chmod(path, 0o755)
        self.proc = subprocess.Popen([path, device], env=dict(os.environ, TQ_SYSROOT=root))

    def close(self):
        self.proc.kill()
        self.proc.wait()


class AccessGet(unittest.TestCase):
    def test_detection_refusals_and_a_detector_already_running(self):
        with Router(model="alder") as r:
            r.login()
            r.set_answer("tq_wan_detect", "pppoe\n", args=["eth0.2"])
            self.assertEqual(r.get("/api/wan/access/get").json(), {"proto": "pppoe", "code": 0})
            r.set_answer("tq_wan_detect", "dhcp\n", args=["eth0.2"])
            detector = FakeDetector("eth0.2", r.root)
            try:
                r.clear_commands()
                self.assertEqual(r.get("/api/wan/access/get").json(), {"proto": "pppoe", "code": 0})
                self.assertNotIn("tq_wan_detect eth0.2", r.commands())
            finally:
                detector.close()
            self.assertEqual(r.get("/api/wan/access/get").json(), {"proto": "dhcp", "code": 0})

            r.set_answer("ethtool", tool_output("ethtool-eth0-nolink.txt"), args=["eth0"])
            self.assertEqual(r.get("/api/wan/access/get").json(), {"msg": "cable not in wan", "code": -8})
            uci_set(r, "tqconfig.bridge=service", "tqconfig.bridge.mode=relay", commit=("tqconfig",))
            self.assertEqual(r.get("/api/wan/access/get").json(), {"code": -26})
        with Router(model="hazel") as r:
            r.login()
            self.assertEqual(r.get("/api/wan/access/get").json(),
                             {"proto": "", "msg": "cable not in wan", "code": -17})

    def test_a_hanging_detector_is_ended_at_its_limit(self):
        def detectors():
            mark = ("TQ_SYSROOT=" + r.root).encode()
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        env = f.read().split(b"\0")
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        cmd = f.read()
                except OSError:
                    continue
                if mark in env and (b"tq_wan_detect" in cmd or cmd.startswith(b"sleep")):
                    found.append(pid)
            return found

        with Router(model="alder", env={"TQ_TOOL_LIMIT_MS": "1500"}) as r:
            r.login()
            r.set_answer("tq_wan_detect", "dhcp\n", args=["eth0.2"], delay=600)
            for _ in range(2):  # the next request detects again: nothing of the first is left
                t0 = time.monotonic()
                self.assertEqual(r.get("/api/wan/access/get").json(), {"proto": "", "code": 0})
                self.assertLess(time.monotonic() - t0, 60)
                self.assertEqual(detectors(), [], "the detector and its sleep were killed")
            self.assertEqual(r.commands().count("tq_wan_detect eth0.2"), 2)
            r.set_answer("tq_wan_detect", "pppoe\n", args=["eth0.2"])
            self.assertEqual(r.get("/api/wan/access/get").json(), {"proto": "pppoe", "code": 0})

    def test_concurrent_detections_answer_whole_words(self):
        with Router(model="alder") as r:
            r.login()
            words = ["dhcp", "pppoe", "static", "abcdefghijklmno"]
            seen = []

            def ask(i):
                for _ in range(6):
                    r.set_answer("tq_wan_detect", words[i % len(words)] + "\n", args=["eth0.2"])
                    seen.append(r.get("/api/wan/access/get").json()["proto"])

            threads = [threading.Thread(target=ask, args=(i,)) for i in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            # "": the stub read its answer while the test was rewriting it (the detector printed nothing).
            self.assertTrue(set(seen) <= set(words) | {""}, seen)


class LanSwitch(unittest.TestCase):
    def test_port_switch_per_model(self):
        ifnames = ["network.lan.ifname", "network.wan.ifname", "network.wan6.ifname"]
        for model, mode, detected, want, lists in [
                ("alder", "wan2lan", "static", {"code": 0}, ["eth0.1 eth0.2", None, None]),
                ("alder", "lan2wan", "dhcp", {"code": 0}, ["eth0.1", "eth0.2", "eth0.2"]),
                ("alder", "wan2lan", "dhcp", {"msg": "please remove internet cable", "code": -29}, None),
                ("alder", "wan2lan", "pppoe", {"msg": "please remove internet cable", "code": -29}, None),
                ("larch", "wan2lan", "", {"code": 0}, ["eth0", None, "eth0.2"]),
                ("larch", "lan2wan", "", {"code": 0}, [None, "eth0", "eth0.2"]),
                ("alder", "both", "static", {"code": -4}, None),
                ("alder", None, "static", {"msg": "missing mode configuration information", "code": -5}, None)]:
            with self.subTest(model=model, mode=mode, detected=detected), Router(model=model) as r:
                r.login()
                r.set_answer("tq_wan_detect", detected + "\n", args=["eth0.2"])
                before = [r.option(k) for k in ifnames]
                r.clear_commands()
                got = r.post("/api/wan/lan/switch", data={"mode": mode} if mode else {}).json()
                self.assertEqual(got, want)
                self.assertEqual([r.option(k) for k in ifnames], lists or before)
                self.assertEqual(r.uci("changes")[1], "")
                if lists:
                    r.wait_command(r"^network reload$")
                detects = ["tq_wan_detect eth0.2"] if mode == "wan2lan" else []
                self.assertEqual(r.commands(), detects + (["network reload"] if lists else []))


if __name__ == "__main__":
    unittest.main()
