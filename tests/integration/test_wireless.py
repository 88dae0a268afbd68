"""Radios and access points: /radio/list, /radio/txpower/set, /ap/list, /ap/info, /ap/enable,
/ap/update on the simulated router (two radios; a one-radio model; larch's private driver)."""

import re
import threading
import time
import unittest

from harness import Router, RouterCase, tool_output


def uci_text(sections):
    """A wireless file from (type, name, {option: value}) triples, options in order."""
    out = ""
    for stype, name, options in sections:
        out += "\nconfig %s '%s'\n" % (stype, name)
        out += "".join("\toption %s '%s'\n" % kv for kv in options.items())
    return out


def iface(name, device, ssid, mode="ap", **extra):
    """A wifi-iface section; its name is also its interface name unless ifname says otherwise."""
    opts = {"device": device, "network": "lan", "mode": mode, "ifname": extra.pop("ifname", name),
            "ssid": ssid, "encryption": "psk2", "key": "key-of-" + name}
    opts.update(extra)
    return ("wifi-iface", name, opts)


TWO_RADIOS = [
    ("wifi-device", "radio0", {"type": "mac80211", "channel": "6", "hwmode": "11g", "htmode": "HT20",
                               "noscan": "0"}),
    iface("wlan0", "radio0", "HomeNet"),
    ("wifi-device", "radio1", {"type": "mac80211", "channel": "36", "band": "5g", "hwmode": "11a",
                               "htmode": "VHT80"}),
    iface("wlan1", "radio1", "HomeNet-5G"),
    iface("sta", "radio0", "Upstream", mode="sta", ifname="wlan-sta", disabled="1", network="wwan",
          bssid="02:11:22:33:44:66"),
]


def no_command(r, pattern, wait=0.6):
    time.sleep(wait)
    return not any(re.search(pattern, line) for line in r.commands())


class Radios(RouterCase):
    model = "maple"

    def setUp(self):
        self.r.write("etc/config/wireless", uci_text([
            ("wifi-device", "radio0", {"type": "mac80211", "channel": "11", "hwmode": "11g",
                                       "htmode": "HT40+", "country": "CN"}),
            ("wifi-device", "radio1", {"type": "mt7610e", "channel": "0", "autoch": "2",
                                       "wifimode": "7", "htmode": "VHT80", "txpower": "17"}),
            ("wifi-device", "radio2", {"type": "mac80211", "channel": "149", "band": "5g",
                                       "hwmode": "11ng", "htmode": "HT40-", "wifimode": "9"}),
            ("wifi-device", "mt7628", {"type": "mt7628", "channel": "6"}),
        ]))
        self.r.set_answer("iwinfo", tool_output("iwinfo-info.txt"), args="radio0 info")
        self.r.set_answer("iwinfo", tool_output("iwinfo-htmodelist-n.txt"), args="radio0 htmodelist")
        self.r.set_answer("iwinfo", tool_output("iwinfo-htmodelist-ac.txt"), args="radio1 htmodelist")
        self.r.set_answer("iwinfo", "", args="radio2 htmodelist")
        self.r.clear_commands()

    def test_radio_list_records_in_order(self):
        two_g = list(range(1, 14))
        five_g = [36, 40, 44, 48, 149, 153, 157, 161]
        got = self.r.get("/api/radio/list").json()
        self.assertEqual(got["code"], 0)
        self.assertEqual([list(d.items()) for d in got["devs"]], [
            [("name", "radio0"), ("type", "mac80211"), ("channel", "11"), ("hwmode", "11g"),
             ("htmode", "54M"), ("wifimode", "11ng2"), ("country", "CN"), ("txpower", "20"),
             ("band", "2G"), ("txpower_max", 20), ("channels", two_g),
             ("htmodelist", ["300M", "150M", "54M", "11M"])],
            # band from the channel as read ("0": 2G), then the channel becomes "auto"
            [("name", "radio1"), ("type", "mt7610e"), ("channel", "auto"), ("hwmode", ""),
             ("htmode", "433M"), ("wifimode", "11ng"), ("country", ""), ("txpower", "17"),
             ("band", "2G"), ("txpower_max", 20), ("channels", two_g), ("htmodelist", ["433M"])],
            # "5g" as newer files write it counts as 5G: the 5 GHz list, without 165
            [("name", "radio2"), ("type", "mac80211"), ("channel", "149"), ("hwmode", "11ng"),
             ("htmode", ""), ("wifimode", "11ng2"), ("country", ""), ("txpower", ""),
             ("band", "5G"), ("txpower_max", 20), ("channels", five_g), ("htmodelist", [])],
            [("name", "mt7628"), ("type", "mt7628"), ("channel", "6"), ("hwmode", ""),
             ("htmode", ""), ("wifimode", "11g"), ("country", ""), ("txpower", ""),
             ("band", "2G"), ("txpower_max", 20), ("channels", two_g), ("htmodelist", [])],
        ])
        self.assertEqual(self.r.commands().count("iw list"), 1, "one iw list for all radios")

    def test_txpower_set_per_radio_kind(self):
        cases = [
            ("radio0", "20", "iw phy0 set txpower limit 2000"),
            ("radio1", "7", "iw phy1 set txpower limit 700"),
            ("mt7628", "17", "iwpriv ra0 set TxPower=50"),
            ("mt7628", "3", "iwpriv ra0 set TxPower=1"),
            ("radio0", "0", "iw phy0 set txpower limit 0"),
        ]
        for device, power, command in cases:
            with self.subTest(device=device, power=power):
                self.r.clear_commands()
                got = self.r.post("/api/radio/txpower/set", data={"device": device, "txpower": power}).json()
                self.assertEqual(got, {"code": 0})
                self.assertEqual(self.r.commands(), [command])
                self.assertEqual(self.r.option("wireless.%s.txpower" % device), power)

    def test_txpower_refusals_leave_everything_alone(self):
        self.r.set_answer("iw", "", args="phy1 set txpower limit 1500", rc=161,
                          stderr="command failed: Operation not supported (-95)\n")
        cases = [
            ({"device": "radio0"}, "txpower missing", -5),
            ({"device": "radio0", "txpower": "abc"}, "txpower not an number", -4),
            ({"device": "radio0", "txpower": "21"}, "txpower value invalid", -4),
            ({"device": "radio0", "txpower": "-1"}, "txpower value invalid", -4),
            ({"device": "radio0", "txpower": "5; reboot"}, "txpower not an number", -4),
            ({"device": "radio2", "txpower": "5"}, "radio value error", -4),
            ({"txpower": "5"}, "radio value error", -4),
            ({"device": "radio1", "txpower": "15"}, "iw failed", -99),
        ]
        for data, msg, code in cases:
            with self.subTest(data=data):
                got = self.r.post("/api/radio/txpower/set", data=data).json()
                self.assertEqual((got.get("msg"), got["code"]), (msg, code))
        self.assertEqual(self.r.option("wireless.radio1.txpower"), "17")
        self.assertIsNone(self.r.option("wireless.radio0.txpower"))
        self.assertEqual(self.r.commands(), ["iw phy1 set txpower limit 1500"])


def ap_root(r):
    r.write("etc/config/wireless", uci_text(TWO_RADIOS))


class AccessPoints(RouterCase):
    model = "maple"
    root_setup = staticmethod(ap_root)

    def setUp(self):
        ap_root(self.r)
        self.r.set_answer("iwinfo", tool_output("iwinfo-info.txt").replace("Channel: 6", "Channel: 9"),
                          args="wlan0 info")
        self.r.set_answer("iwinfo", tool_output("iwinfo-info-down.txt"), args="wlan1 info")

    def test_ap_list_skips_the_station_and_reads_live_channels(self):
        got = self.r.get("/api/ap/list").json()
        self.assertEqual(got["code"], 0)
        self.assertEqual([list(a.items()) for a in got["aps"]], [
            [("ssid", "HomeNet"), ("mode", "ap"), ("encryption", "psk2"), ("wds", 0), ("device", "radio0"),
             ("static_mac", "02:11:22:33:44:5a"), ("key", "key-of-wlan0"), ("channel", "9"), ("band", "2G"),
             ("disabled", False), ("up", True)],
            # the interface is down: iwinfo's "unknown" is what /ap/list reports
            [("ssid", "HomeNet-5G"), ("mode", "ap"), ("encryption", "psk2"), ("wds", 0), ("device", "radio1"),
             ("static_mac", "02:11:22:33:44:5b"), ("key", "key-of-wlan1"), ("channel", "unknown"),
             ("band", "5G"), ("disabled", False), ("up", True)],
        ])

    def test_ap_info_records_with_their_radio_block(self):
        got = self.r.get("/api/ap/info").json()
        self.assertEqual(got["code"], 0)
        self.assertEqual([list(a.items()) for a in got["aps"]], [
            [("id", 0), ("ssid", "HomeNet"), ("mode", "ap"), ("network", "lan"), ("encryption", "psk2"),
             ("device", "radio0"), ("key", "key-of-wlan0"), ("channel", "9"), ("band", "2G"), ("up", True),
             ("htmode", "150M"), ("txpower", ""), ("txpower_max", 20),
             ("channels", list(range(1, 14)) + ["auto"]), ("htmodelist", ["300M", "150M", "54M", "11M"])],
            # down: the configured channel stays
            [("id", 1), ("ssid", "HomeNet-5G"), ("mode", "ap"), ("network", "lan"), ("encryption", "psk2"),
             ("device", "radio1"), ("key", "key-of-wlan1"), ("channel", "36"), ("band", "5G"), ("up", True),
             ("htmode", "433M"), ("txpower", ""), ("txpower_max", 20),
             ("channels", [36, 40, 44, 48, 149, 153, 157, 161, "auto"]), ("htmodelist", ["433M"])],
        ])

    def test_radio_capabilities_are_read_again_only_after_a_reload_or_a_configuration_change(self):
        r = self.r
        facts = ("iw list", "iwinfo radio0 htmodelist", "iwinfo radio1 htmodelist")

        def asked():
            return sorted(c for c in r.commands() if c in facts)

        first = r.get("/api/ap/info").json()
        r.clear_commands()
        # What a radio can do is kept: a changed answer is not seen yet.
        r.set_answer("iwinfo", tool_output("iwinfo-htmodelist-n.txt"), args="radio1 htmodelist")
        self.assertEqual(r.get("/api/ap/info").json(), first)
        self.assertEqual(r.get("/api/radio/list").json()["devs"][1]["htmodelist"], ["433M"])
        self.assertEqual(asked(), [])

        # `wifi` makes the radios' interfaces anew: read again, once for both pages.
        r.run(["wifi", "reload"])
        r.clear_commands()
        self.assertEqual(r.get("/api/ap/info").json()["aps"][1]["htmodelist"], ["300M", "150M", "54M", "11M"])
        r.get("/api/radio/list")
        self.assertEqual(asked(), sorted(facts))

        # So does a changed configuration, whoever changed it; eight requests at once agree.
        r.set_answer("iwinfo", tool_output("iwinfo-htmodelist-ac.txt"), args="radio1 htmodelist")
        r.uci("set", "wireless.radio0.country=CN")
        r.uci("commit", "wireless")
        answers = []
        threads = [threading.Thread(target=lambda: answers.append(r.get("/api/ap/info").json()))
                   for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(answers), 8)
        self.assertEqual(answers, [first] * 8)

    def test_ap_info_ids_count_every_interface_and_auto_has_no_band(self):
        sections = [TWO_RADIOS[0], iface("wlan0", "radio0", "A"),
                    iface("sta", "radio0", "S", mode="sta", ifname="wlan-sta"),
                    iface("wlan0_1", "radio0", "B", ifname="wlan0-1", disabled="1")]
        sections[0] = ("wifi-device", "radio0", {"type": "mac80211", "channel": "auto", "hwmode": "11a",
                                                 "htmode": "HE20"})
        self.r.write("etc/config/wireless", uci_text(sections))
        aps = self.r.get("/api/ap/info").json()["aps"]
        self.assertEqual([(a["id"], a["ssid"], a["up"], a["band"], a["channel"]) for a in aps],
                         [(0, "A", True, "", "auto"), (2, "B", False, "", "auto")])
        self.assertNotIn("htmode", aps[0], "no speed label applies")
        self.assertEqual(aps[0]["channels"][-1], "auto")


class SpeedLabelsPerModel(unittest.TestCase):
    """The /ap/info label, ceiling and selectable speeds of one configuration on each model."""

    def test_models(self):
        radio = ("wifi-device", "radio0", {"type": "mac80211", "channel": "6", "hwmode": "11g",
                                           "htmode": "HT40", "noscan": "1"})
        cases = [  # model, label, txpower_max, htmodelist
            ("alder", "150M", 18, ["150M", "72M", "54M", "11M"]),
            ("dogwood", "150M", 18, ["150M", "72M", "54M", "11M"]),
            ("rowan", "300M", 18, ["300M", "150M", "54M", "11M"]),
            ("maple", "300M", 20, ["300M", "150M", "54M", "11M"]),
        ]

        def setup(r):
            r.write("etc/config/wireless", uci_text([radio, iface("wlan0", "radio0", "HomeNet")]))

        with Router(model=cases[0][0], setup=setup) as r:
            r.set_answer("iwinfo", tool_output("iwinfo-htmodelist-n.txt"), args="radio0 htmodelist")
            for i, (model, label, ceiling, speeds) in enumerate(cases):
                with self.subTest(model=model):
                    if i:
                        r.write("etc/tq/factory", re.sub(r"(?m)^model=.*$", "model=" + model,
                                                         r.read("etc/tq/factory")))
                        r.restart()
                    r.login()
                    ap = r.get("/api/ap/info").json()["aps"][0]
                    self.assertEqual((ap["htmode"], ap["txpower_max"], ap["htmodelist"]),
                                     (label, ceiling, speeds))
                    dev = r.get("/api/radio/list").json()["devs"][0]
                    self.assertEqual(dev["htmode"], "300M", "no model rows in /radio/list")


class LarchAccessPoint(RouterCase):
    model = "larch"

    @staticmethod
    def root_setup(r):
        r.write("etc/config/wireless", uci_text([
            ("wifi-device", "mt7628", {"type": "mt7628", "channel": "11", "band": "2g", "txpower": "16",
                                       "hwmode": "11g", "htmode": "HT40"}),
            iface("ra0", "mt7628", "LarchNet", network="lan", disabled="0"),
        ]))

    def test_one_private_driver_ap(self):
        got = self.r.get("/api/ap/info").json()
        self.assertEqual([list(a.items()) for a in got["aps"]], [[
            ("id", 0), ("device", "mt7628"), ("ssid", "LarchNet"), ("mode", "ap"), ("network", "lan"),
            ("encryption", "psk2"), ("key", "key-of-ra0"), ("channel", "11"), ("band", "2G"), ("up", True),
            ("txpower", "16"), ("txpower_max", 20), ("channels", list(range(1, 12))), ("htmode", "300M"),
            ("htmodelist", ["300M", "150M", "54M", "11M"])]])


def post(r, path, data):
    return r.post(path, data=data).json()


class EnableAndUpdate(RouterCase):
    model = "maple"

    def setUp(self):
        ap_root(self.r)
        self.r.clear_commands()

    def reloaded(self):
        # the reload starts in the background right after the answer
        time.sleep(0.3)
        return "wifi reload" in self.r.commands()

    def test_enable_version_1_and_2(self):
        # (data, code, msg, reload, check script, {option: value afterwards})
        cases = [
            ({"ssid": "HomeNet", "radio": "radio0"}, -5, "enable command missing", False, False, {}),
            ({"enable": "true", "radio": "radio0"}, -5, "ssid missing", False, False, {}),
            ({"ssid": "HomeNet", "enable": "true"}, -4, "radio value error", False, False, {}),
            ({"ssid": "HomeNet", "enable": "true", "radio": "radio1"}, 0, None, False, False,
             {"wireless.wlan0.disabled": None}),
            ({"ssid": "HomeNet", "enable": "false", "radio": "radio0"}, 0, None, True, False,
             {"wireless.wlan0.disabled": "1", "wireless.radio0.disabled": None}),
            ({"ssid": "HomeNet", "enable": "true", "radio": "radio0"}, 0, None, True, True,
             {"wireless.wlan0.disabled": "0", "wireless.radio0.disabled": "0"}),
            ({"id": "1", "enable": "true"}, 0, None, True, False,
             {"wireless.wlan1.disabled": "0", "wireless.radio1.disabled": None}),
            ({"id": "1"}, -5, "enable missing", False, False, {}),
            ({"id": "-1", "enable": "true"}, -4, None, False, False, {}),
            ({"id": "9", "enable": "true"}, -4, None, False, False, {}),
        ]
        for data, code, msg, reload, script, after in cases:
            with self.subTest(data=data):
                ap_root(self.r)
                self.r.clear_commands()
                got = post(self.r, "/api/ap/enable", data)
                self.assertEqual((got["code"], got.get("msg")), (code, msg))
                self.assertEqual(self.reloaded(), reload)
                if script:  # five seconds after the reload it looks at the interface
                    self.r.wait_command(r"^ifconfig wlan0$", timeout=10)
                for key, value in after.items():
                    self.assertEqual(self.r.option(key), value, key)

    def test_enable_version_2_already_in_that_state(self):
        self.r.uci("set", "wireless.wlan1.disabled=1")
        self.r.uci("commit", "wireless")
        got = post(self.r, "/api/ap/enable", {"id": "1", "enable": "0"})
        self.assertEqual(got, {"msg": "don't modify the ap.", "code": 1})
        self.assertTrue(no_command(self.r, r"^wifi"))

    def test_update_version_2_steps(self):
        ssid32, ssid33 = "s" * 32, "s" * 33
        # (data, code, msg, reload, {option: value afterwards})
        cases = [
            ({"id": "0", "newssid": "HomeNet"}, 0, None, False, {"wireless.wlan0.ssid": "HomeNet"}),
            ({"id": "0", "newssid": ssid32}, 0, None, True, {"wireless.wlan0.ssid": ssid32}),
            ({"id": "0", "newssid": ssid33}, -4, "newssid length error!", False, {"wireless.wlan0.ssid": "HomeNet"}),
            ({"id": "0", "newssid": ""}, -4, "newssid length error!", False, {}),
            ({"id": "0", "key": "short", "encrypt": "psk2"}, -101, "wrong key length", False,
             {"wireless.wlan0.key": "key-of-wlan0"}),
            ({"id": "0", "newssid": "Renamed", "key": "long-enough-key", "encrypt": "none"}, -4,
             "encrypt missing or error", False, {"wireless.wlan0.ssid": "Renamed", "wireless.wlan0.key": "key-of-wlan0"}),
            ({"id": "0", "key": "key-of-wlan0", "encrypt": "psk"}, 0, None, False, {"wireless.wlan0.encryption": "psk2"}),
            ({"id": "0", "key": "a-new-wifi-key", "encrypt": "psk-mixed"}, 0, None, True,
             {"wireless.wlan0.key": "a-new-wifi-key", "wireless.wlan0.encryption": "psk-mixed"}),
            ({"id": "0", "key": "", "encrypt": "none"}, 0, None, True, {"wireless.wlan0.key": "", "wireless.wlan0.encryption": "none"}),
            ({"id": "0", "key": "k" * 64, "encrypt": "psk2"}, -101, "wrong key length", False, {}),
            ({"id": "0", "channel": "11", "radio": "radio0"}, 0, None, True, {"wireless.radio0.channel": "11"}),
            ({"id": "0", "channel": "6", "radio": "radio0"}, 0, None, False, {}),
            ({"id": "0", "channel": "", "radio": "radio0"}, -4, "channel error", False, {}),
            ({"id": "0", "channel": "1", "radio": "@wifi-iface[0]"}, -4, "radio error", False, {}),
            ({"id": "0", "htmode": "300M", "radio": "radio0"}, 0, None, True,
             {"wireless.radio0.htmode": "HT40", "wireless.radio0.hwmode": "11g", "wireless.radio0.noscan": "1"}),
            ({"id": "0", "htmode": "54M", "radio": "radio0"}, 0, None, True,
             {"wireless.radio0.htmode": "NOHT", "wireless.radio0.hwmode": "11g"}),
            ({"id": "0", "htmode": "72M", "radio": "radio0"}, 0, None, True, {"wireless.radio0.htmode": "HT20"}),
            ({"id": "0", "htmode": "", "radio": "radio0"}, -4, "htmode error", False, {}),
            ({"id": "0", "htmode": "54M", "radio": ""}, -4, "jradio error", False, {}),
            ({"id": "-1", "newssid": "X"}, -4, None, False, {}),
        ]
        for data, code, msg, reload, after in cases:
            with self.subTest(data=data):
                ap_root(self.r)
                self.r.clear_commands()
                got = post(self.r, "/api/ap/update", data)
                self.assertEqual((got["code"], got.get("msg")), (code, msg))
                self.assertEqual(self.reloaded(), reload)
                for key, value in after.items():
                    self.assertEqual(self.r.option(key) or "", value, key)

    def test_update_version_1(self):
        base = {"ssid": "HomeNet", "key": "key-of-wlan0", "encrypt": "psk2", "radio": "radio0",
                "channel": "6", "htmode": "150M"}
        for member, msg, code in [("ssid", "ssid missing", -5), ("key", "key missing", -5),
                                  ("encrypt", "encrypt missing", -5), ("radio", "radio value error", -4),
                                  ("channel", "channel missing", -5), ("htmode", "htmode missing", -5)]:
            with self.subTest(missing=member):
                data = dict(base)
                del data[member]
                self.assertEqual(post(self.r, "/api/ap/update", data), {"msg": msg, "code": code})
        cases = [
            (dict(base, key="short"), -101, "wrong key length"),
            (dict(base, newssid="n" * 33), -102, "wrong new ssid length"),
            (dict(base, newssid=""), -102, "wrong new ssid length"),
            (dict(base, radio="radio1"), -5, "ssid not found"),
        ]
        for data, code, msg in cases:
            with self.subTest(data=data):
                self.assertEqual(post(self.r, "/api/ap/update", data), {"msg": msg, "code": code})
        self.assertTrue(no_command(self.r, r"^wifi"))

        got = post(self.r, "/api/ap/update", dict(base, newssid="Renamed", key="new-key-123",
                                                  encrypt="psk-mixed", channel="1", htmode="54M"))
        self.assertEqual(got, {"code": 0})
        self.r.wait_command(r"^wifi reload$")
        self.assertEqual([self.r.option("wireless." + k) for k in
                          ("wlan0.ssid", "wlan0.key", "wlan0.encryption", "radio0.channel",
                           "radio0.htmode", "radio0.hwmode", "radio0.noscan")],
                         ["Renamed", "new-key-123", "psk-mixed", "1", None, "11g", "0"])
        got = post(self.r, "/api/ap/update", dict(base, ssid="Renamed", key="new-key-123", htmode="300M"))
        self.assertEqual(got, {"code": 0})
        self.assertEqual([self.r.option("wireless.radio0." + k) for k in ("htmode", "hwmode", "noscan")],
                         ["HT40", "11ng", "1"])

    def test_channel_kept_while_the_repeater_is_connected(self):
        self.r.uci("set", "wireless.sta.disabled=0")
        self.r.uci("commit", "wireless")
        self.assertEqual(self.r.run(["wifi"])[0], 0)  # starts the station's supplicant
        try:
            deadline = time.time() + 5
            while "ssid" not in self.r.get("/api/repeater/getconnected").json() and time.time() < deadline:
                time.sleep(0.1)
            got = post(self.r, "/api/ap/update", {"id": "0", "channel": "11", "radio": "radio0",
                                                  "htmode": "150M"})
            self.assertEqual(got, {"msg": "don't modify the channel when repeater is connected.", "code": 0})
            self.assertEqual(self.r.option("wireless.radio0.channel"), "6")
            self.assertEqual(self.r.option("wireless.radio0.htmode"), "HT20")
            self.assertTrue(self.reloaded())
            got = post(self.r, "/api/ap/update", {"id": "0", "channel": "11", "radio": "radio1"})
            self.assertEqual(got, {"code": 0}, "the station is on radio0 only")
        finally:
            self.r.run(["wifi", "down"])


if __name__ == "__main__":
    unittest.main()
