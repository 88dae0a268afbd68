"""Changes applied under a rollback checkpoint: confirmed, they stay; unconfirmed, the saved
packages are back to the byte after the deadline (also across a restart of api), with the
restarts in the command log and a line in the system log; the token works once and only in
time; meanwhile other sessions' changes to those packages wait ("busy")."""

import os
import time
import unittest

from harness import EMULATED, NO_SYSTEM_LOG, Router

WINDOW = 10  # seconds: the shortest deadline the router takes


def other_session(r):
    """Cookies of a second logged-in session."""
    resp = r.get("/api/router/hello", cookies=False)
    sid = resp.headers.get("Set-Cookie").split(";", 1)[0].split("=", 1)[1]
    cookies = {"QSESSIONID": sid}
    assert r.post("/api/router/login", {"pwd": "admin1234"}, cookies=cookies).json()["code"] == 0
    return cookies


def wait_until(what, check, timeout):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError("%s did not happen within %ss" % (what, timeout))
        time.sleep(0.2)


class Checkpoint(unittest.TestCase):
    def test_members_are_checked_first_and_one_checkpoint_is_open_at_a_time(self):
        with Router() as r:
            r.login()
            for params, answer in [({}, {"msg": "change missing", "code": -5}),
                                   ({"change": "dns"}, {"msg": "change invalid", "code": -4}),
                                   ({"change": "lan", "timeout": "9"}, {"msg": "timeout invalid", "code": -4}),
                                   ({"change": "lan", "timeout": "601"}, {"msg": "timeout invalid", "code": -4}),
                                   ({"change": "lan", "timeout": "1e2"}, {"msg": "timeout invalid", "code": -4})]:
                with self.subTest(params=params):
                    self.assertEqual(r.api("/rollback/checkpoint", params), answer)
            self.assertFalse(os.path.exists(r.path("tmp/tq_rollback/state")))
            got = r.api("/rollback/checkpoint", {"change": "lan"})
            self.assertEqual((got["code"], got["timeout"]), (0, 90))
            self.assertRegex(got["rollback_token"], r"^[0-9a-f]{32}$")
            self.assertNotIn(got["rollback_token"], r.read("tmp/tq_rollback/state"))
            self.assertEqual(r.api("/rollback/checkpoint", {"change": "ap"}), {"msg": "busy", "code": -503})
            self.assertEqual(r.api("/rollback/confirm", {"rollback_token": got["rollback_token"]}, cookies=False), {"code": 0})

    def test_a_checkpoint_needs_a_login_and_a_confirmation_none(self):
        with Router() as r:
            r.get("/api/router/hello")
            self.assertEqual(r.api("/rollback/checkpoint", {"change": "lan"})["code"], -1)
            self.assertEqual(r.api("/rollback/confirm", {}, cookies=False), {"msg": "rollback_token missing", "code": -5})
            self.assertEqual(r.api("/rollback/confirm", {"rollback_token": "0" * 32}, cookies=False),
                             {"msg": "token wrong", "code": -9})


class Confirmed(unittest.TestCase):
    def test_a_confirmed_change_stays_and_the_token_works_once(self):
        with Router() as r:
            r.login()
            got = r.api("/rollback/checkpoint", {"change": "lan", "timeout": str(WINDOW)})
            self.assertEqual(r.get("/api/router/setlanip", params={"newip": "192.0.2.9"}).json()["code"], 0)
            network = r.read("etc/config/network")
            self.assertEqual(r.api("/rollback/confirm", {"rollback_token": got["rollback_token"][:-1] + "x"}, cookies=False),
                             {"msg": "token wrong", "code": -9})
            self.assertEqual(r.api("/rollback/confirm", {"rollback_token": got["rollback_token"]}, cookies=False), {"code": 0})
            self.assertEqual(r.api("/rollback/confirm", {"rollback_token": got["rollback_token"]}, cookies=False),
                             {"msg": "token wrong", "code": -9})
            self.assertFalse(os.path.exists(r.path("tmp/tq_rollback")))
            r.wait_command(r"dnsmasq restart", 10)  # the change's own restart
            r.clear_commands()
            time.sleep(WINDOW + 2)
            self.assertEqual(r.read("etc/config/network"), network)
            self.assertEqual(r.option("network.lan.ipaddr"), "192.0.2.9")
            self.assertEqual([c for c in r.commands() if "restart" in c], [])


class Unconfirmed(unittest.TestCase):
    def test_without_confirmation_the_packages_are_back_also_after_a_restart_of_api(self):
        with Router() as r:
            r.login()
            wireless = r.read_bytes("etc/config/wireless")
            network = r.read_bytes("etc/config/network")
            got = r.api("/rollback/checkpoint", {"change": "ap", "timeout": str(WINDOW)})
            self.assertEqual(got["code"], 0)
            aps = r.api("/ap/info")["aps"]
            change = {"id": aps[0]["id"], "newssid": "Moved", "encrypt": aps[0]["encryption"], "key": aps[0]["key"]}
            self.assertEqual(r.api("/ap/update", change)["code"], 0)
            self.assertIn(b"Moved", r.read_bytes("etc/config/wireless"))
            # Another session's change to the saved package waits; one to another package not.
            other = other_session(r)
            self.assertEqual(r.api("/ap/update", dict(change, newssid="Other"), cookies=other),
                             {"msg": "busy", "code": -503})
            self.assertEqual(r.api("/client/block", {"mac": "02:00:00:00:00:77", "disable": "true"},
                                   cookies=other)["code"], 0)
            r.restart()
            r.clear_commands()
            wait_until("the rollback", lambda: not os.path.exists(r.path("tmp/tq_rollback")), WINDOW + 15)
            self.assertEqual(r.read_bytes("etc/config/wireless"), wireless)
            self.assertEqual(r.read_bytes("etc/config/network"), network)
            r.wait_command(r"^wifi reload", 10)
            with self.subTest("the log line"):
                if EMULATED:
                    self.skipTest(NO_SYSTEM_LOG)
                wait_until("the log line", lambda: "the ap change was not confirmed within 10 s" in
                           r.read("var/log/messages"), 10)
            self.assertEqual(r.api("/rollback/confirm", {"rollback_token": got["rollback_token"]}, cookies=False),
                             {"msg": "token wrong", "code": -9})
            # Closed: the other session changes again.
            self.assertEqual(r.api("/ap/update", dict(change, newssid="Other"), cookies=other)["code"], 0)


if __name__ == "__main__":
    unittest.main()
