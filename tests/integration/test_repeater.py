"""Repeater: scan, join against the simulated supplicant, saved networks, the station's state
and its switch; the real wpa_cli speaking to the simulated supplicant."""

import os
import shutil
import time
import unittest

from harness import Router, RouterCase, tool_output


UPSTREAM = "02:11:22:33:44:66"
KEY = "Up5tream-Secret-Key"
PAUSE_FILE = "var/run/tq_repeater_paused"


def saved(*networks):
    return "".join("\nconfig hotspot 'hotspot%d'\n\toption ssid '%s'\n\toption bssid '%s'\n"
                   "\toption key 'saved-key-%d'\n\toption encryption 'psk2'\n\toption channel '6'\n"
                   "\toption device 'radio0'\n\toption wds '%s'\n" % (i, ssid, bssid, i, wds)
                   for i, (ssid, bssid, wds) in enumerate(networks))


def join(r, **data):
    base = {"ssid": "UpstreamNet", "key": KEY, "mac": UPSTREAM, "channel": "6", "device": "radio0"}
    base.update(data)
    return r.post("/api/repeater/join", data={k: v for k, v in base.items() if v is not None}).json()


def wait_associated(r, timeout=5):
    deadline = time.time() + timeout
    while time.time() < deadline:
        got = r.get("/api/repeater/getconnected").json()
        if "ssid" in got:
            return got
        time.sleep(0.1)
    raise AssertionError("the station did not associate")


class Scan(RouterCase):
    def setUp(self):
        self.r.write("etc/config/ssids", "")
        self.r.set_answer("iw", tool_output("iw-scan-sta.txt"), args="dev wlan-sta scan")

    def test_scan_in_order_with_saved_entries_marked(self):
        self.r.write("etc/config/ssids", saved(("NeighborNet", "02:11:22:33:44:77", "0"),
                                                ("UpstreamNet", "02:11:22:33:44:99", "0")))
        got = self.r.get("/api/repeater/scan").json()
        self.assertEqual(got["code"], 0)
        self.assertEqual([list(w.items()) for w in got["wifis"]], [
            [("ssid", "UpstreamNet"), ("mac", UPSTREAM), ("channel", "6"), ("signal", -51),
             ("encrypt", "psk2"), ("issaved", False), ("type", "ccmp"), ("device", "radio0")],
            [("ssid", "NeighborNet"), ("mac", "02:11:22:33:44:77"), ("channel", "11"), ("signal", -67),
             ("encrypt", "psk-mixed"), ("issaved", True), ("type", "tkip+ccmp"), ("device", "radio0")],
        ])
        self.assertFalse(os.path.exists(self.r.path(PAUSE_FILE)), "the repeater manager is resumed")

    def test_names_that_are_not_utf8_stay_in_iws_escaped_form(self):
        text = tool_output("iw-scan-sta.txt").replace("SSID: UpstreamNet", "SSID: Caf\\xc3\\xa9")
        text = text.replace("SSID: NeighborNet", "SSID: Bad\\xe9\\xff\\x5cx")
        self.r.set_answer("iw", text, args="dev wlan-sta scan")
        resp = self.r.get("/api/repeater/scan")
        resp.body.decode("utf-8")  # strict: the whole answer is UTF-8
        self.assertEqual([w["ssid"] for w in resp.json()["wifis"]], ["Caf\u00e9", "Bad\\xe9\\xff\\x"])
        # Saved networks read from the file are shown the same way.
        self.r.write("etc/config/ssids", saved(("Bad\xe9", UPSTREAM, "0")).encode("latin-1"))
        resp = self.r.get("/api/repeater/manager/list")
        self.assertEqual(resp.json()["wifis"][0]["ssid"], "Bad\\xe9")

    def test_empty_and_busy_scans_give_an_empty_list(self):
        for answer, rc, stderr in [("", 0, None), ("", 240, tool_output("iw-scan-busy.txt"))]:
            with self.subTest(rc=rc):
                self.r.set_answer("iw", answer, args="dev wlan-sta scan", rc=rc, stderr=stderr)
                self.r.clear_commands()
                self.assertEqual(self.r.get("/api/repeater/scan").json(), {"wifis": [], "code": 0})
                self.assertEqual(self.r.commands().count("iw dev wlan-sta scan"), 1 if rc == 0 else 3,
                                 "a busy radio is asked again")
                self.assertFalse(os.path.exists(self.r.path(PAUSE_FILE)))


class LarchScan(RouterCase):
    model = "larch"

    def test_private_driver_scan(self):
        self.r.set_answer("iwinfo", tool_output("iwinfo-scan.txt"), args="ra0 scan")
        wifis = self.r.get("/api/repeater/scan").json()["wifis"]
        self.assertEqual([(w["ssid"], w["mac"], w["channel"], w["encrypt"], w["device"]) for w in wifis], [
            ("UpstreamNet", UPSTREAM, "6", "psk2", "mt7628"),
            ("NeighborNet", "02:11:22:33:44:77", "11", "psk-mixed", "mt7628"),
            ("", "02:11:22:33:44:88", "1", "psk2", "mt7628"),
            ("CafeGuest", "02:11:22:33:44:99", "1", "none", "mt7628")])
        self.r.set_answer("iwinfo", tool_output("iwinfo-scan-notpossible.txt"), args="ra0 scan")
        self.assertEqual(self.r.get("/api/repeater/scan").json(), {"wifis": [], "code": 0})

    def test_join_takes_the_channel_from_a_scan(self):
        self.r.set_answer("iwinfo", tool_output("iwinfo-scan.txt"), args="ra0 scan")
        got = join(self.r, ssid="NeighborNet", mac="02:11:22:33:44:77", channel="", device="mt7628")
        self.assertEqual(got, {"code": 0})
        got = join(self.r, ssid="Elsewhere", channel="")
        self.assertEqual(got, {"code": -105})


class Join(RouterCase):
    def setUp(self):
        self.r.write("etc/config/ssids", "")
        if os.path.exists(self.r.path("sim/supplicant")):
            os.unlink(self.r.path("sim/supplicant"))
        self.r.clear_commands()

    def tearDown(self):
        self.r.run(["wifi", "down"])

    def test_join_outcomes_against_the_supplicant(self):
        # behaviour of the supplicant, extra members, code, msg
        cases = [
            ("connect", {}, 0, None),
            ("wrong-key", {}, -100, "wrong key"),
            ("not-found", {}, -105, "wifi not in range"),
            ("eap-failure", {"encrypt": "wpa2", "identity": "someone"}, -103, "wpa wrong"),
            ("silent", {"timeout": "2"}, -6, "time out or unknow errors"),
        ]
        for behaviour, extra, code, msg in cases:
            with self.subTest(behaviour=behaviour):
                self.r.write("sim/supplicant", behaviour + "\n")
                self.r.clear_commands()
                t0 = time.time()
                got = join(self.r, **extra)
                self.assertEqual((got["code"], got.get("msg")), (code, msg))
                self.assertNotIn("ip", got)
                self.assertLess(time.time() - t0, 8)
                self.assertEqual(self.r.option("wireless.sta.ssid"), "UpstreamNet")
                self.assertEqual(self.r.option("wireless.sta.disabled"), "0" if code == 0 else "1")
                if code == 0:
                    self.assertEqual(self.r.option("wireless.sta.key"), KEY)
                    self.assertEqual(self.r.commands(), ["wifi reload"])
                else:
                    self.r.wait_command(r"^wifi$")  # Wi-Fi restarted after the failure
                self.assertFalse(os.path.exists(self.r.path(PAUSE_FILE)))
                self.assertIsNone(self.r.option("ssids.@hotspot[0].ssid"))

    def test_refusals_before_joining(self):
        long_key = "k" * 64
        before = self.r.read("etc/config/wireless")
        cases = [
            ({"ssid": None}, -5, "ssid missing"),
            ({"ssid": "s" * 33, "mac": None}, -102, "ssid length error"),
            ({"key": None}, -5, "key missing"),
            ({"mac": None}, -5, "mac missing"),
            ({"channel": None}, -5, "channel missing"),
            ({"device": None}, -5, "device missing"),
            ({"key": long_key}, -4, None),
            ({"encrypt": "wpa2", "identity": "i" * 32}, -4, None),
            ({"encrypt": "wpa2", "key": long_key}, -4, None),
            ({"channel": "1" * 16}, -4, None),
            ({"mode": "relay"}, -8, "cable not in wan"),
        ]
        for data, code, msg in cases:
            with self.subTest(data=data):
                got = join(self.r, **data)
                self.assertEqual((got["code"], got.get("msg")), (code, msg))
        self.assertEqual(self.r.commands(), ["tq_wan_detect eth0.2"], "nothing joined")
        self.assertEqual(self.r.read("etc/config/wireless"), before)

    def test_refusals_of_the_core(self):
        for data, code, msg in [({"encrypt": "psk9"}, -106, "wrong encryption"),
                                ({"key": "short"}, -101, "wrong key length"),
                                ({"issaved": "1", "key": None}, -101, "wrong key length")]:
            with self.subTest(data=data):
                self.r.clear_commands()
                got = join(self.r, **data)
                self.assertEqual((got["code"], got.get("msg")), (code, msg))
                self.r.wait_command(r"^wifi$")

    def test_a_name_the_scan_escaped_joins_by_its_bytes(self):
        self.assertEqual(join(self.r, ssid="Bad\\xe9\\xff"), {"code": 0})
        self.assertIn(b"option ssid 'Bad\xe9\xff'", self.r.read_bytes("etc/config/wireless"))
        # Escapes that make UTF-8 are the name as typed.
        self.assertEqual(join(self.r, ssid="Caf\\xc3\\xa9"), {"code": 0})
        self.assertEqual(self.r.option("wireless.sta.ssid"), "Caf\\xc3\\xa9")

    def test_saved_network_joins_with_its_saved_key(self):
        self.r.write("etc/config/ssids", saved(("UpstreamNet", UPSTREAM.upper(), "0")))
        self.assertEqual(join(self.r, issaved="true", key=None), {"code": 0})
        self.assertEqual(self.r.option("wireless.sta.key"), "saved-key-0")

    def test_open_network_without_key_and_save2uci(self):
        got = join(self.r, ssid="Cafe Guest", encrypt="none", key=None, save2uci="true")
        self.assertEqual(got, {"code": 0})
        self.assertEqual([self.r.option("ssids.@hotspot[0]." + o) for o in ("ssid", "bssid", "encryption")],
                         ["Cafe Guest", UPSTREAM, "none"])
        self.assertEqual(self.r.option("wireless.sta.disabled"), "0")

    def test_keys_reach_no_log_and_no_command_line(self):
        self.r.write("sim/supplicant", "wrong-key\n")
        join(self.r, ssid="Net; reboot $(id)", save2uci="true")
        self.r.write("sim/supplicant", "connect\n")
        join(self.r, encrypt="wpa2", identity="someone", key="Ent3rprise-Pa55", save2uci="true")
        self.assertEqual(self.r.option("wireless.sta.password"), "Ent3rprise-Pa55")
        time.sleep(0.5)
        # api's own output goes to the system log, through its service.
        logs = "\n".join(self.r.commands()) + self.r.read("var/log/lighttpd-error.log") + \
            self.r.read("var/log/messages")
        for secret in (KEY, "Ent3rprise-Pa55"):
            self.assertNotIn(secret, logs)
        self.assertNotIn("reboot", "\n".join(self.r.commands()))
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    self.assertNotIn(b"Ent3rprise-Pa55", f.read())
            except OSError:
                pass

    def test_relay_and_wds_joins(self):
        self.r.set_answer("tq_wan_detect", "none\n")
        self.r.set_answer("ifconfig", tool_output("busybox-ifconfig-wlan-sta.txt"), args=["wlan-sta"])
        self.r.uci("set", "network.lan.ipaddr=192.0.2.1")
        self.r.uci("commit", "network")
        for mode, ip in [("relay", "192.0.2.1"), ("wds", "198.51.100.42")]:
            with self.subTest(mode=mode):
                self.r.clear_commands()
                got = join(self.r, mode=mode)
                self.assertEqual(got.get("ip"), ip)
                self.r.wait_command(r"^network restart$")
                self.r.wait_command(r"^dnsmasq restart$")
                self.assertEqual(got["code"], 0)
                self.assertEqual(self.r.option("tqconfig.bridge.mode"), mode)
                self.assertEqual(self.r.option("wireless.sta.network"), "wwan" if mode == "relay" else "lan")
        self.r.write("sim/supplicant", "wrong-key\n")
        self.r.clear_commands()
        got = join(self.r, mode="wds")
        self.assertEqual((got["code"], got["msg"], got["ip"]), (-100, "wrong key", "198.51.100.42"))
        self.r.wait_command(r"^network restart$")
        self.r.write("sim/supplicant", "connect\n")
        self.r.clear_commands()
        self.assertEqual(join(self.r, wds="1"), {"code": 0})
        self.assertEqual(self.r.option("wireless.sta.wds"), "1")
        time.sleep(1.5)
        self.assertNotIn("network restart", self.r.commands())


class SavedNetworks(RouterCase):
    def setUp(self):
        self.r.write("etc/config/ssids", saved(("Home Net", UPSTREAM, "1"),
                                                ("Home Net", "02:11:22:33:44:77", "0")))

    def test_list(self):
        got = self.r.get("/api/repeater/manager/list").json()
        self.assertEqual([list(w.items()) for w in got["wifis"]], [
            [("ssid", "Home Net"), ("bssid", UPSTREAM), ("key", "saved-key-0"), ("encryption", "psk2"),
             ("wds", True), ("channel", "6"), ("device", "radio0"), ("identity", "")],
            [("ssid", "Home Net"), ("bssid", "02:11:22:33:44:77"), ("key", "saved-key-1"),
             ("encryption", "psk2"), ("wds", False), ("channel", "6"), ("device", "radio0"), ("identity", "")]])
        self.r.write("etc/config/ssids", "")
        self.assertEqual(self.r.get("/api/repeater/manager/list").json(), {"wifis": [], "code": 0})

    def test_remove_by_ssid_and_bssid(self):
        cases = [
            ({"mac": UPSTREAM}, -5, "ssid missing", 2),
            ({"ssid": "Home Net"}, -5, "mac missing", 2),
            ({"ssid": "Home Net", "mac": "02:11:22:33:44:00"}, 0, None, 2),
            ({"ssid": "Home", "mac": UPSTREAM}, 0, None, 2),
            ({"ssid": "Home Net", "mac": UPSTREAM}, 0, None, 1),
        ]
        for data, code, msg, left in cases:
            with self.subTest(data=data):
                got = self.r.post("/api/repeater/manager/remove", data=data).json()
                self.assertEqual((got["code"], got.get("msg")), (code, msg))
                self.assertEqual(len(self.r.get("/api/repeater/manager/list").json()["wifis"]), left)
        self.assertEqual(self.r.option("ssids.@hotspot[0].bssid"), "02:11:22:33:44:77")

    def test_update_only_checks_its_members(self):
        before = self.r.read("etc/config/ssids")
        for data, code, msg in [({"mac": UPSTREAM, "key": "k"}, -5, "ssid missing"),
                                ({"ssid": "Home Net", "key": "k"}, -5, "mac missing"),
                                ({"ssid": "Home Net", "mac": UPSTREAM}, -5, "key missing"),
                                ({"ssid": "Home Net", "mac": UPSTREAM, "key": "new-key-99"}, 0, None)]:
            got = self.r.post("/api/repeater/manager/update", data=data).json()
            self.assertEqual((got["code"], got.get("msg")), (code, msg))
        self.assertEqual(self.r.read("etc/config/ssids"), before)


class StationState(RouterCase):
    def tearDown(self):
        self.r.run(["wifi", "down"])

    def test_getconnected(self):
        self.assertEqual(self.r.get("/api/repeater/getconnected").json(), {"code": 0}, "no supplicant")
        self.r.write("sim/supplicant", "silent\n")
        self.assertEqual(join(self.r, timeout="1")["code"], -6)
        self.r.uci("set", "wireless.sta.disabled=0")
        self.r.uci("commit", "wireless")
        self.r.run(["wifi"])
        self.assertEqual(self.r.get("/api/repeater/getconnected").json(), {"code": 0}, "still scanning")
        self.r.write("sim/supplicant", "connect\n")
        self.assertEqual(join(self.r, ssid="Upstream Net 2")["code"], 0)
        got = wait_associated(self.r)
        # an SSID with blanks is reported whole
        self.assertEqual(list(got.items()), [("ssid", "Upstream Net 2"), ("bssid", UPSTREAM),
                                             ("encrption", "WPA2-PSK"), ("ip", "198.51.100.42"), ("code", 0)])

    def test_info(self):
        self.r.uci("delete", "wireless.sta")
        self.r.uci("commit", "wireless")
        self.assertEqual(self.r.get("/api/repeater/info").json(),
                         {"msg": "sta not configed properly", "code": -108})
        self.r.write("sim/supplicant", "silent\n")
        join(self.r, timeout="1")
        self.assertEqual(self.r.get("/api/repeater/info").json(), {"connected": False, "code": -108})
        self.r.write("sim/supplicant", "connect\n")
        self.r.set_answer("ifstatus", tool_output("ifstatus-wan-dhcp.json").replace('"wan"', '"wwan"'),
                          args=["wwan"])
        self.assertEqual(join(self.r)["code"], 0)
        wait_associated(self.r)
        got = self.r.get("/api/repeater/info").json()
        self.assertEqual(list(got.items())[:5], [("enabled", True), ("ssid", "UpstreamNet"), ("encryp", "psk2"),
                                                 ("channel", "6"), ("mac", UPSTREAM)])
        self.assertEqual((got["ip"], got["connected"], got["code"]), ("198.51.100.23", True, 0))
        self.assertIn("ifstatus wwan", self.r.commands())
        # WDS: the station's address is the LAN's
        self.r.uci("set", "wireless.sta.wds=1")
        self.r.uci("commit", "wireless")
        self.r.clear_commands()
        got = self.r.get("/api/repeater/info").json()
        self.assertEqual((got["ip"], got["connected"]), ("192.0.2.1", True))
        self.assertEqual([c for c in self.r.commands() if c.startswith("ifstatus")], ["ifstatus lan"])

    def test_enable_off_then_on(self):
        self.assertEqual(join(self.r)["code"], 0)
        for data, code, msg in [({"ssid": "UpstreamNet"}, -5, "enable command missing"),
                                ({"enable": "false"}, -5, "ssid missing"),
                                ({"enable": "false", "ssid": "Other"}, -99, "ssid check failed")]:
            got = self.r.post("/api/repeater/enable", data=data).json()
            self.assertEqual((got["code"], got.get("msg")), (code, msg))
        self.r.clear_commands()
        self.assertEqual(self.r.post("/api/repeater/enable", data={"enable": "false", "ssid": "UpstreamNet"}).json(),
                         {"code": 0})
        self.r.wait_command(r"^wifi reload$")
        self.assertIsNone(self.r.option("wireless.sta"))
        self.assertTrue(os.path.exists(self.r.path(PAUSE_FILE)), "the repeater manager is paused")
        got = self.r.post("/api/repeater/enable", data={"enable": "true", "ssid": "UpstreamNet"}).json()
        self.assertEqual(got, {"msg": "ssid check failed", "code": -99})
        join(self.r)
        self.r.uci("set", "wireless.sta.disabled=1")
        self.r.uci("commit", "wireless")
        self.assertEqual(self.r.post("/api/repeater/enable", data={"enable": "true", "ssid": "UpstreamNet"}).json(),
                         {"code": 0})
        self.assertEqual(self.r.option("wireless.sta.disabled"), "0")
        self.assertFalse(os.path.exists(self.r.path(PAUSE_FILE)))


class RealWpaCli(unittest.TestCase):
    """Debian's wpa_cli speaks to the simulated supplicant over its control socket."""

    def test_status_and_ping(self):
        wpa_cli = shutil.which("wpa_cli") or ("/usr/sbin/wpa_cli" if os.path.exists("/usr/sbin/wpa_cli") else None)
        self.assertIsNotNone(wpa_cli, "wpa_cli is not installed: run scripts/deps test (as root)")
        with Router() as r:
            r.login()
            self.assertEqual(join(r, ssid="Upstream Net")["code"], 0)
            control = r.path("var/run/wpa_supplicant")
            rc, out, err = r.run([wpa_cli, "-p", control, "-i", "wlan-sta", "status"])
            self.assertEqual(rc, 0, err)
            self.assertIn("wpa_state=COMPLETED\n", out)
            self.assertIn("ssid=Upstream Net\n", out)
            self.assertIn("bssid=%s\n" % UPSTREAM, out)
            rc, out, _ = r.run([wpa_cli, "-p", control, "-i", "wlan-sta", "ping"])
            self.assertEqual((rc, out), (0, "PONG\n"))
            r.run(["wifi", "down"])
            rc, out, _ = r.run([wpa_cli, "-p", control, "-i", "wlan-sta", "ping"])
            self.assertNotEqual(rc, 0, "no supplicant after wifi down")


if __name__ == "__main__":
    unittest.main()
