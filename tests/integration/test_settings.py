"""Router settings: time zone, switch, cloud, language, owner, neighbour flush, VPN status."""

import os
import shutil
import unittest

from harness import Router, RouterCase

TZDATA = """-- zone table of the web interface (name, POSIX TZ text)
module "luci.sys.zoneinfo.tzdata"
TZ = {
	{ 'Asia/Tehran', '<+0330>-3:30' },
	{ 'America/New York', 'EST5EDT,M3.2.0,M11.1.0' },
	{ 'Etc/GMT+10', '<-10>10' },
	{ 'Etc/GMT+1', '<-01>1' },
	{ 'Broken/Zone', '' },
}
"""


def setup(r):
    r.write("usr/share/tqweb1/bin/tzdata.lua", TZDATA)


class Settings(RouterCase):
    root_setup = staticmethod(setup)

    def call(self, path, data=None, **kw):
        return self.r.api(path, data, **kw)

    def option(self, key):
        return self.r.option(key)

    def test_time_zone_round_trip_writes_the_tz_text_without_a_shell(self):
        r = self.r
        r.uci("delete", "tqconfig.general.autotimezone")
        r.uci("commit", "tqconfig")
        r.uci("set", "system.@system[0].zonename=America/New York")
        r.uci("commit", "system")
        got = self.call("/router/timezone/get")
        self.assertEqual(list(got)[:3], ["systemtime", "zonename", "autotimezone"])
        self.assertTrue(got["systemtime"])
        self.assertEqual(got["zonename"], "America/New_York")
        self.assertIs(got["autotimezone"], True)
        self.assertEqual(self.option("tqconfig.general.autotimezone"), "1")

        for data, code, msg in [({}, -5, "timezone missing"),
                                ({"timezone": "Asia"}, -4, "timezone invalid"),
                                ({"timezone": "Etc/GMT"}, -4, "timezone invalid"),
                                ({"timezone": "Broken/Zone"}, -4, "timezone invalid"),
                                ({"timezone": "Asia/Tehran'; touch $TQ_SYSROOT/pwned; '"}, -4,
                                 "timezone invalid")]:
            self.assertEqual(self.call("/router/timezone/set", data), {"msg": msg, "code": code}, data)
        self.assertFalse(os.path.exists(r.path("pwned")))

        r.clear_commands()
        answer = self.call("/router/timezone/set", {"timezone": "Asia/Tehran", "autotimezoneenabled": "false"})
        self.assertEqual(answer, {"code": 0})
        self.assertEqual(self.option("system.@system[0].zonename"), "Asia/Tehran")
        self.assertEqual(self.option("system.@system[0].timezone"), "<+0330>-3:30")
        self.assertEqual(r.read("tmp/TZ"), "<+0330>-3:30\n")
        self.assertEqual(os.stat(r.path("tmp/TZ")).st_mode & 0o777, 0o644)  # every program reads it
        self.assertEqual(r.commands(), ["date -k"])
        self.assertEqual(self.option("tqconfig.general.autotimezone"), "1")  # false never clears it

        # The zone is the line that names it, not the first line that contains its text.
        r.uci("set", "tqconfig.general.autotimezone=0")
        r.uci("commit", "tqconfig")
        self.call("/router/timezone/set", {"timezone": "Etc/GMT+1", "autotimezoneenabled": "true"})
        self.assertEqual(r.read("tmp/TZ"), "<-01>1\n")
        self.assertEqual(self.option("tqconfig.general.autotimezone"), "1")
        got = self.call("/router/timezone/get")
        self.assertEqual((got["zonename"], got["autotimezone"]), ("Etc/GMT+1", True))

    def test_the_zone_list_is_what_the_setting_takes_and_needs_a_login(self):
        r = self.r
        zones = ["Asia/Tehran", "America/New York", "Etc/GMT+10", "Etc/GMT+1"]
        self.assertEqual(r.get("/api/router/timezone/list").json(), {"zones": zones, "code": 0})
        for zone in zones:
            self.assertEqual(self.call("/router/timezone/set", {"timezone": zone}), {"code": 0}, zone)
        os.unlink(r.path("usr/share/tqweb1/bin/tzdata.lua"))
        try:
            self.assertEqual(r.get("/api/router/timezone/list").json(), {"zones": [], "code": 0})
        finally:
            setup(r)
        self.assertEqual(r.get("/api/router/timezone/list", cookies=False).json(),
                         {"msg": "not logged in", "code": -1})

    def test_switch_takes_a_vpn_function_only_when_its_client_is_set_up(self):
        r = self.r
        r.uci("set", "tqconfig.openvpn=service")
        r.uci("set", "tqconfig.openvpn.ovpn=/etc/openvpn/client.ovpn")
        r.uci("commit", "tqconfig")
        r.clear_commands()
        self.assertEqual(self.call("/router/switch/set", {"mode": "vpn"}), {"code": -301})
        self.assertEqual(self.call("/router/switch/set", {}), {"code": -5})
        self.assertIsNone(self.option("tqconfig.switch_button.enable"))
        self.assertEqual(r.commands(), [])

        r.write("etc/openvpn/client.ovpn", "client\n")
        self.assertEqual(self.call("/router/switch/set", {"mode": "vpn"}), {"code": 0})
        r.wait_command(r"^switchaction$")
        self.assertEqual(self.call("/router/switch/get"), {"enabled": True, "mode": "vpn", "code": 0})

        r.write("etc/config/wireguard", "config proxy\n\toption main_server 'nil'\n")
        self.assertEqual(self.call("/router/switch/set", {"mode": "wg"}), {"code": -301})
        self.assertEqual(self.option("tqconfig.switch_button.function"), "vpn")

        self.assertEqual(self.call("/router/switch/set", {"mode": "reset"}), {"code": 0})
        self.assertEqual(self.option("tqconfig.switch_button.enable"), "0")
        self.assertIsNone(self.option("tqconfig.switch_button.function"))
        self.assertEqual(self.call("/router/switch/get"), {"enabled": False, "code": 0})

    def test_cloud_connector_starts_and_stops_its_service(self):
        r = self.r
        self.assertEqual(self.call("/cloud/ctrl/get"), {"enable": False, "code": 0})
        self.assertEqual(self.call("/cloud/ctrl/set"), {"msg": "missing parameters", "code": -5})
        r.clear_commands()
        self.assertEqual(self.call("/cloud/ctrl/set", {"enable": "true"}), {"code": 0})
        self.assertEqual(self.call("/cloud/ctrl/get"), {"enable": True, "code": 0})
        self.assertEqual(self.call("/cloud/ctrl/set", {"enable": "false"}), {"code": 0})
        self.assertEqual(self.option("tqconfig.cloud.enable"), "0")
        self.assertEqual(r.commands(), ["tq_mqtt start", "tq_mqtt stop"])

    def test_language_round_trip_needs_no_login(self):
        r = self.r
        r.uci("delete", "tqconfig.general.language")
        r.uci("commit", "tqconfig")
        anon = {"cookies": None}
        self.assertEqual(self.call("/router/language/get", **anon), {"language": "EN", "code": 0})
        self.assertEqual(self.option("tqconfig.general.language"), "EN")
        # Callers not logged in change it once a minute together; the owner at any time.
        for lang, stored, luci, who in [("cn", "CN", "zh_cn", anon), ("de", "DE", "en", {})]:
            self.assertEqual(self.call("/router/language/set", {"language": lang}, **who), {"code": 0})
            self.assertEqual((self.option("tqconfig.general.language"), self.option("luci.main.lang")),
                             (stored, luci))
            self.assertEqual(self.call("/router/language/get", **anon)["language"], stored)
        for data, code, msg in [({"language": "eng"}, -4, "language invalid"),
                                ({"language": ""}, -5, "language missing"),
                                ({}, -5, "language missing")]:
            self.assertEqual(self.call("/router/language/set", data, **anon), {"msg": msg, "code": code})
        self.assertEqual(self.option("tqconfig.general.language"), "DE")

    def test_owner_round_trip_keeps_free_text(self):
        owner = "Zoë's \"router\"; $(x)"
        self.assertEqual(self.call("/router/user/set"), {"msg": "missing parameters", "code": -5})
        self.assertEqual(self.call("/router/user/set", {"owner": owner}), {"code": 0})
        self.assertEqual(self.call("/router/user/get"), {"owner": owner, "code": 0})
        self.assertEqual(self.call("/router/user/set", {"owner": ""}), {"code": 0})
        self.assertEqual(self.call("/router/user/get"), {"owner": "", "code": 0})

    def test_neighbour_flush_needs_enable_and_acts_on_reboot(self):
        r = self.r
        r.clear_commands()
        self.assertEqual(self.call("/router/arp/release", {"reboot": "true"}),
                         {"msg": "missing parameters", "code": -5})
        self.assertEqual(self.call("/router/arp/release", {"enable": "true"}), {"code": 0})
        self.assertEqual(r.commands(), [])
        self.assertEqual(self.call("/router/arp/release", {"enable": "true", "reboot": "true"}), {"code": 0})
        r.wait_command(r"^ip neigh flush dev br-lan$")
        self.assertEqual(self.call("/router/update/configs"), {"code": 0})


class VpnStatus(unittest.TestCase):
    def test_vpn_status_asks_the_plug_ins_that_are_installed(self):
        with Router() as r:
            r.login()
            self.assertEqual(r.post("/api/router/vpn/status").json(), {"code": 0})
            for name in ("libovpnapi.so", "libwgapi.so"):
                r.install_plugin(name)
            r.restart()
            r.clear_cookies()
            r.login()
            got = r.post("/api/router/vpn/status", {"probe": "seen"}).json()
            self.assertEqual(set(got), {"ovpncli", "wgcli", "code"})
            self.assertEqual(got["ovpncli"], {"connected": True, "probe": "seen", "code": 0})
            self.assertEqual(got["wgcli"], {"code": -3})  # present but not loadable
            self.assertEqual(got["code"], 0)


class SwitchOnHazel(unittest.TestCase):
    def test_hazel_has_no_switch(self):
        with Router(model="hazel") as r:
            r.login()
            self.assertEqual(r.post("/api/router/switch/get").json(), {"code": -17})


if __name__ == "__main__":
    unittest.main()
