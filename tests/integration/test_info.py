"""Router information and status pages."""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import PROGRAM_BUILD_DIR, Router

STATION = ("Station %s (on %s)\n\tinactive time:\t120 ms\n\trx bytes:\t1263594\n"
           "\tsignal:  \t-57 [-60, -61] dBm\n\tconnected time:\t1234 seconds\n")


def counting_setup(r):
    """Three stations on the access points (one more on the station interface), two wired clients."""
    r.set_answer("iw", STATION % ("02:11:22:33:44:a1", "wlan0") + STATION % ("02:11:22:33:44:a2", "wlan0"),
                 args="dev wlan0 station dump")
    r.set_answer("iw", STATION % ("02:11:22:33:44:b1", "wlan1"), args="dev wlan1 station dump")
    r.set_answer("iw", STATION % ("02:11:22:33:44:ee", "wlan-sta"), args="dev wlan-sta station dump")


class Info(unittest.TestCase):
    def test_info_fields_in_order_and_the_ssid_by_radio_count(self):
        with Router(model="alder") as r:
            r.login()
            factory = dict(l.split("=", 1) for l in r.read("etc/tq/factory").splitlines() if "=" in l)
            got = r.get("/api/router/info").json()
            self.assertEqual(list(got.items()), [
                ("model", "alder"), ("ddns", factory["ddns"]), ("sn", factory["service_code"]),
                ("mac", factory["mac"]), ("version", "4.2-1024"), ("type", "router"), ("ip", "192.0.2.1"),
                ("ssid", "HomeNet-5G"), ("owner", ""), ("system", "OpenWrt 19.07.0, r10860-a3ffeb413b"),
                ("kernel", r.read("proc/version").splitlines()[0]), ("code", 0)])

            # Read afresh on every request; long texts cut to their fields.
            r.write("etc/tqversion", "4.2-1024-0123456789abcdef\n")
            r.uci("set", "tqconfig.general.owner=Alex")
            r.uci("delete", "wireless.radio1")
            r.uci("commit")
            got = r.get("/api/router/info").json()
            self.assertEqual((got["version"], got["owner"], got["ssid"]), ("4.2-1024-0123456789", "Alex", "HomeNet"))
            # The owner's name is cut before a character that would not fit whole.
            for stored, shown in [("a" * 40, "a" * 31), ("a" * 30 + "é", "a" * 30),
                                  ("a" * 29 + "é", "a" * 29 + "é"), ("Zoë " + "日本" * 5, "Zoë " + "日本" * 4)]:
                r.uci("set", "tqconfig.general.owner=" + stored)
                r.uci("commit", "tqconfig")
                self.assertEqual(r.get("/api/router/info").json()["owner"], shown, stored)

            r.uci("set", "wireless.radio1=wifi-device")
            r.uci("set", "wireless.radio2=wifi-device")
            r.uci("commit", "wireless")
            self.assertEqual(r.get("/api/router/info").json()["ssid"], "HomeNet")  # three radios: the first

    def test_exported_names_are_in_the_dynamic_symbol_table(self):
        nm = shutil.which("nm")
        self.assertIsNotNone(nm, "nm (binutils) is needed to read api's dynamic symbols")
        out = subprocess.run([nm, "-D", "--defined-only", os.path.join(PROGRAM_BUILD_DIR, "api", "api")],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        names = set(l.split()[-1] for l in out.splitlines() if l.strip())
        for name in ["g_wifi_cli_count", "g_lan_cli_count", "lan_is_ready", "lan_get_ip", "get_clients_count",
                     "get_client_count_for_opendrv", "get_client_count_for_mt76x8_private", "get_mem_info",
                     "get_uptime_info", "check_ageing_time_is_ok", "get_ip_from_arp_map", "clients_list_deinit",
                     "router_get_clients_for_opendrv", "router_get_clients_for_mt76x8_private"]:
            self.assertIn(name, names)


def busybox_time(text):
    """Seconds since the epoch of a local time as `date` prints it ("Sat Feb 27 10:20:31 UTC 2021")."""
    return time.mktime(time.strptime(re.sub(r" \S+ (\d{4})$", r" \1", text), "%a %b %d %H:%M:%S %Y"))


class Status(unittest.TestCase):
    def test_status_fields_on_a_two_radio_router(self):
        with Router(model="alder", setup=counting_setup) as r:
            r.login()
            r.clear_commands()
            before = time.time()
            got = r.get("/api/router/status").json()
            local_time = got.pop("local_time")
            self.assertEqual(list(got.items()), [
                ("ip_addr", "192.0.2.1"), ("has_sw", True), ("model", "alder"), ("port", "wan"),
                ("mode", "router"), ("wifi_cli_count", 3), ("lan_cli_count", 2), ("mem_total", "124728"),
                ("mem_free", "84652"), ("mem_buffers", "2364"),
                ("uptime", "0 day 3 h 25 min"), ("loadavg", "0.05 0.10 0.08 1/52 2720\n"), ("code", 0)])
            # The clock as the router's date prints it, in the same zone.
            self.assertRegex(local_time, r"^[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \S+ \d{4}$")
            self.assertLess(abs(busybox_time(local_time) - busybox_time(r.run(["date"])[1].strip())), 5)
            self.assertLess(abs(busybox_time(local_time) - before), 60)
            # The bridge reported 300.00: its ageing time is set back to 180, which the bridge
            # then shows.
            self.assertIn("brctl setageing br-lan 180", r.commands())
            self.assertEqual(r.read("sys/class/net/br-lan/bridge/ageing_time"), "18000\n")
            r.clear_commands()
            r.get("/api/router/status")
            self.assertEqual(sorted(r.commands()), ["iw dev wlan0 station dump", "iw dev wlan1 station dump"])

            r.write("sys/class/net/br-lan/bridge/ageing_time", "17999\n")
            r.clear_commands()
            r.get("/api/router/status")
            self.assertIn("brctl setageing br-lan 180", r.commands())

            r.uci("delete", "network.wan.ifname")
            r.uci("set", "tqconfig.bridge=bridge")
            r.uci("set", "tqconfig.bridge.mode=wisp")
            r.uci("commit")
            r.clear_commands()
            got = r.get("/api/router/status").json()
            self.assertEqual((got["port"], got["mode"]), ("lan", "wisp"))
            self.assertNotIn("brctl setageing br-lan 180", r.commands())

            for uptime, text in [("59.9 10.00\n", "0 day 0 h 0 min"), ("3600.00 1.00\n", "0 day 1 h 0 min"),
                                 ("86400.00 1.00\n", "1 day 0 h 0 min"), ("780.00 1.00\n", "0 day 0 h 13 min"),
                                 ("93784.50 1.00\n", "1 day 2 h 3 min")]:
                r.write("proc/uptime", uptime)
                self.assertEqual(r.get("/api/router/status").json()["uptime"], text, uptime)
            os.remove(r.path("proc/uptime"))
            os.remove(r.path("proc/loadavg"))
            got = r.get("/api/router/status").json()
            self.assertEqual((got["uptime"], got["loadavg"]), ("", ""))

    def test_switch_flag_and_count_by_model(self):
        for model, has_sw, counts in [("hazel", False, ["wifi_cli_count", "lan_cli_count"]),
                                      ("dogwood", False, ["wifi_cli_count", "lan_cli_count"]),
                                      ("larch", False, ["lan_cli_count"]),
                                      ("LARCH", True, ["lan_cli_count"])]:
            with Router(model=model, setup=counting_setup) as r:
                r.login()
                got = r.get("/api/router/status").json()
                self.assertEqual(got["has_sw"], has_sw, model)
                self.assertEqual([k for k in got if k.endswith("_cli_count")], counts, model)
                if model.lower() == "larch":
                    # Complete, learnt, not link-local br-lan entries of the template's ARP table.
                    self.assertEqual(got["lan_cli_count"], 2)

    def test_a_router_without_its_lan_bridge_answers_lan_not_ready(self):
        def setup(r):
            shutil.rmtree(r.path("sys/class/net/br-lan"))
            r.set_answer("ifconfig", "", args=["br-lan"], rc=1,
                         stderr="ifconfig: br-lan: error fetching interface information: Device not found\n")
        with Router(model="alder", setup=setup) as r:
            r.login()
            self.assertEqual(r.get("/api/router/status").json(), {"msg": "lan not ready", "code": -99})


if __name__ == "__main__":
    unittest.main()
