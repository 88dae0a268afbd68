"""Free texts a request asks the router to store: each has a length limit, and none may hold
a control character (the router writes such values one per line into generated
configuration files). Refused with -4 before anything is written, endpoint by endpoint."""

import os
import unittest

from harness import RouterCase

FORMAT = {"code": -4, "msg": "format error"}
BARE = {"code": -4}
WATCHED = ("etc/config/tqconfig", "etc/config/wireless", "etc/config/network", "etc/config/luci")


class StoredTexts(RouterCase):
    def snapshot(self):
        files = {name: self.r.read_bytes(name) for name in WATCHED}
        save = self.r.path("tmp/.uci")
        staged = sorted(os.listdir(save)) if os.path.isdir(save) else []
        return files, staged

    def refused(self, path, cases):
        for data, answer in cases:
            with self.subTest(path=path, data=data):
                before = self.snapshot()
                self.r.clear_commands()
                self.assertEqual(self.r.api(path, data), answer)
                self.assertEqual(self.snapshot(), before, "something was written")
                self.assertEqual(self.r.commands(), [])

    def test_owner(self):
        self.refused("/router/user/set", [
            ({"owner": "o" * 65}, FORMAT),
            ({"owner": "first\nsecond"}, FORMAT),
            ({"owner": "cr\r"}, FORMAT),
            ({"owner": "tab\there"}, FORMAT),
            ({"owner": "del\x7f"}, FORMAT),
        ])
        whole = "\u00f6" * 32  # 64 bytes: shown whole
        self.assertEqual(self.r.api("/router/user/set", {"owner": whole}), {"code": 0})
        self.assertEqual(self.r.api("/router/user/get"), {"owner": whole, "code": 0})

    def test_language_and_password(self):
        self.refused("/router/language/set", [({"language": "e\n"}, {"code": -4, "msg": "language invalid"})])
        self.refused("/router/changeadminpwd", [
            ({"oldpwd": "admin1234", "newpwd": "newpass\n99"}, FORMAT),
            ({"oldpwd": "admin1234", "newpwd": "p" * 129}, FORMAT),
        ])

    def test_access_point(self):
        self.refused("/ap/update", [
            ({"id": "0", "newssid": "two\nlines"}, FORMAT),
            ({"id": "0", "key": "12345678\nwpa_passphrase=x", "encrypt": "psk2"}, FORMAT),
            ({"id": "0", "key": "12345678", "encrypt": "psk2\n"}, FORMAT),
            ({"id": "0", "channel": "6\n", "radio": "radio0"}, FORMAT),
            ({"ssid": "OpenWrt", "key": "12345678\n", "encrypt": "psk2", "radio": "radio0",
              "channel": "6", "htmode": "300M"}, FORMAT),
            # A radio that names no radio: not even the new SSID before it is written.
            ({"id": "0", "newssid": "Renamed", "channel": "6", "radio": "radio9"},
             {"code": -4, "msg": "radio error"}),
            ({"id": "0", "htmode": "300M", "radio": "nosuch"}, {"code": -4, "msg": "jradio error"}),
        ])

    def test_repeater_join(self):
        base = {"ssid": "UpstreamNet", "key": "Up5tream-Secret-Key", "mac": "02:11:22:33:44:66",
                "channel": "6", "device": "radio0"}
        self.refused("/repeater/join", [
            (dict(base, ssid="two\nlines"), BARE),
            (dict(base, key="Up5tream-Secret\n"), BARE),
            (dict(base, encrypt="wpa2", identity="me\r"), BARE),
            (dict(base, mac="02:11:22:33:44:66\n"), BARE),
        ])

    def test_pppoe_and_automatic_update(self):
        self.refused("/wan/access/set", [
            ({"proto": "pppoe", "username": "user\n", "password": "secret"}, BARE),
            ({"proto": "pppoe", "username": "user", "password": "sec\nret"}, BARE),
            ({"proto": "pppoe", "username": "u" * 129, "password": "secret"}, BARE),
        ])
        self.refused("/firmware/autoupgrade/set", [
            ({"enable": "1", "time": "03:00\n"}, FORMAT),
            ({"enable": "1", "time": "0" * 33}, FORMAT),
        ])


if __name__ == "__main__":
    unittest.main()
