"""Password guessing through lighttpd: after five wrong passwords one client address is
refused for a while, other addresses are not; over all addresses together ten wrong
passwords a minute are checked, and an address that logged in before is still checked, as
is a browser that holds the device cookie of an earlier login, across restarts."""

import hashlib
import http.client
import json
import re
import time
import unittest
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

from harness import Router

PASSWORD = "admin1234"
TOO_MANY = {"code": -9, "msg": "too many attempts"}
# The first wait, stretched from 1 s (test builds only) so that a busy machine's slow
# answers still fall inside it.
WAIT = 4.0
WRONG = {"code": -9, "msg": "wrong password"}


def post_from(router, source, path, fields, cookie="lang=en"):
    """POSTs fields from the client address source; the JSON answer."""
    conn = http.client.HTTPConnection("127.0.0.1", router.port, timeout=30,
                                      source_address=(source, 0))
    try:
        conn.request("POST", path, body=urllib.parse.urlencode(fields), headers={
            "Content-Type": "application/x-www-form-urlencoded", "Cookie": cookie})
        resp = conn.getresponse()
        return json.loads(resp.read())
    finally:
        conn.close()


def login_from(router, source, pwd):
    return post_from(router, source, "/api/router/login", {"pwd": pwd})


def device_login(router, source, pwd, device=None):
    """A login from source with the device cookie device; the answer and the device
    cookie's Set-Cookie line (None without one)."""
    cookie = "lang=en" + ("; QDEVICEID=" + device if device else "")
    conn = http.client.HTTPConnection("127.0.0.1", router.port, timeout=30,
                                      source_address=(source, 0))
    try:
        conn.request("POST", "/api/router/login", body=urllib.parse.urlencode({"pwd": pwd}),
                     headers={"Content-Type": "application/x-www-form-urlencoded",
                              "Cookie": cookie})
        resp = conn.getresponse()
        lines = [v for k, v in resp.getheaders()
                 if k.lower() == "set-cookie" and v.startswith("QDEVICEID=")]
        return json.loads(resp.read()), (lines[0] if lines else None)
    finally:
        conn.close()


class Throttle(unittest.TestCase):
    def setUp(self):
        # A fresh api each time: the table lives in the process.
        self.r = Router(env={"TQ_LOGIN_FIRST_WAIT_MS": str(int(WAIT * 1000))})
        self.r.__enter__()
        self.addCleanup(self.r.__exit__, None, None, None)
        self.r.login(PASSWORD)

    def fail_times(self, source, n):
        for i in range(n):
            self.assertEqual(login_from(self.r, source, "wrong-%d" % i), WRONG,
                             "wrong password %d from %s" % (i + 1, source))

    def test_five_wrong_passwords_make_that_address_wait(self):
        self.fail_times("127.0.0.3", 5)
        started = time.monotonic()
        # Refused without a check, the right password included; other addresses unaffected.
        self.assertEqual(login_from(self.r, "127.0.0.3", "wrong-x"), TOO_MANY)
        self.assertEqual(login_from(self.r, "127.0.0.3", PASSWORD), TOO_MANY)
        self.assertEqual(login_from(self.r, "127.0.0.2", PASSWORD)["code"], 0)
        self.assertEqual(login_from(self.r, "127.0.0.2", "wrong-y"), WRONG)
        # The same count covers the old-password check of a password change.
        answer = post_from(self.r, "127.0.0.3", "/api/router/changeadminpwd",
                           {"oldpwd": PASSWORD, "newpwd": "newpass99"},
                           cookie="QSESSIONID=" + self.r.cookies["QSESSIONID"])
        self.assertEqual(answer, TOO_MANY)
        rc, out, _ = self.r.uci("get", "tqconfig.general.password")
        before = out

        # After the first wait a sixth wrong password doubles it.
        time.sleep(max(0.0, started + WAIT * 1.1 - time.monotonic()))
        self.fail_times("127.0.0.3", 1)
        started = time.monotonic()
        self.assertEqual(login_from(self.r, "127.0.0.3", PASSWORD), TOO_MANY)
        time.sleep(WAIT * 1.2)
        self.assertEqual(login_from(self.r, "127.0.0.3", PASSWORD), TOO_MANY,
                         "the wait did not double")
        time.sleep(max(0.0, started + 2 * WAIT * 1.1 - time.monotonic()))

        # The right password after the wait logs in as before, and starts the count afresh.
        answer = login_from(self.r, "127.0.0.3", PASSWORD)
        self.assertEqual(answer["code"], 0, answer)
        self.assertTrue(answer.get("token"))
        self.fail_times("127.0.0.3", 4)
        self.assertEqual(self.r.uci("get", "tqconfig.general.password")[1], before)

    def test_wrong_old_passwords_count_and_keep_their_answer(self):
        cookie = "QSESSIONID=" + self.r.cookies["QSESSIONID"]
        for i in range(5):
            answer = post_from(self.r, "127.0.0.4", "/api/router/changeadminpwd",
                               {"oldpwd": "wrong-%d" % i, "newpwd": "newpass99"}, cookie=cookie)
            self.assertEqual(answer, {"code": -9, "msg": "old password wrong"})
        self.assertEqual(login_from(self.r, "127.0.0.4", PASSWORD), TOO_MANY)
        # Answers that are no guess stay as they are and are not counted.
        self.assertEqual(login_from(self.r, "127.0.0.5", "abc"), {"code": -4, "msg": "format error"})
        for _ in range(6):
            self.assertEqual(post_from(self.r, "127.0.0.5", "/api/router/login", {}),
                             {"code": -5, "msg": "password missing"})
        self.assertEqual(login_from(self.r, "127.0.0.5", PASSWORD)["code"], 0)

    def test_three_hundred_addresses_share_ten_checked_guesses_a_minute(self):
        # 127.0.0.1 logged in when the router was set up: it is remembered.
        started = time.monotonic()
        with ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(
                lambda i: login_from(self.r, "127.9.%d.%d" % divmod(i, 250), "nope-%d" % i),
                range(300)))
        self.assertEqual(len(answers), answers.count(WRONG) + answers.count(TOO_MANY), answers)
        # Ten a minute: a slow machine that needs more than a minute for the flood gets
        # ten more for each minute begun after the first.
        minutes = int((time.monotonic() - started) // 60)
        self.assertGreaterEqual(answers.count(WRONG), 10, "wrong passwords checked")
        self.assertLessEqual(answers.count(WRONG), 10 * (1 + minutes), "wrong passwords checked")
        self.assertEqual(login_from(self.r, "127.0.0.1", PASSWORD)["code"], 0,
                         "the administrator's address is still checked")
        self.assertEqual(login_from(self.r, "127.0.0.1", "wrong-a"), WRONG)
        self.assertEqual(login_from(self.r, "127.9.9.9", PASSWORD), TOO_MANY,
                         "an address never seen waits like the rest")

    def spend_budget(self, tag):
        with ThreadPoolExecutor(8) as pool:
            list(pool.map(lambda i: login_from(self.r, "127.%d.0.%d" % (tag, i), "nope-%d" % i),
                          range(2, 40)))
        self.assertEqual(login_from(self.r, "127.%d.1.1" % tag, PASSWORD), TOO_MANY,
                         "the budget for all addresses is spent")

    def test_a_browser_the_owner_logged_in_from_is_checked_while_the_budget_is_spent(self):
        answer, line = device_login(self.r, "127.0.0.6", PASSWORD)
        self.assertEqual(answer["code"], 0)
        m = re.match(r"^QDEVICEID=([0-9a-f]{32,}); path=/api/router/login; Max-Age=31536000; "
                     r"HttpOnly; SameSite=Strict$", line or "")
        self.assertTrue(m, line)
        device = m.group(1)
        stored = self.r.read("etc/tq_devices")
        self.assertIn(hashlib.sha256(device.encode()).hexdigest(), stored.split())
        self.assertNotIn(device, stored, "only its hash is kept")
        # Presented again, it is kept: nothing more is written.
        self.assertEqual(device_login(self.r, "127.0.0.6", PASSWORD, device)[1].split(";")[0],
                         "QDEVICEID=" + device)
        self.assertEqual(self.r.read("etc/tq_devices"), stored)

        for tag, run in ((7, "before"), (8, "after a restart")):
            with self.subTest(run):
                self.spend_budget(tag)
                new = "127.0.%d." % tag
                self.assertEqual(device_login(self.r, new + "7", PASSWORD, device)[0]["code"], 0,
                                 "a known browser from a new address logs in at once")
                self.assertEqual(device_login(self.r, new + "8", PASSWORD, "ab" * 16)[0],
                                 TOO_MANY, "an unknown device cookie is no pass")
                self.assertEqual(login_from(self.r, "127.0.0.6", PASSWORD)["code"], 0,
                                 "an address that logged in is remembered")
                self.assertEqual(login_from(self.r, new + "9", PASSWORD), TOO_MANY)
                self.r.restart()

        # A new password forgets every device.
        self.r.login(PASSWORD)
        answer = post_from(self.r, "127.0.0.1", "/api/router/changeadminpwd",
                           {"oldpwd": PASSWORD, "newpwd": "newpass99"},
                           cookie="QSESSIONID=" + self.r.cookies["QSESSIONID"])
        self.assertEqual(answer["code"], 0, answer)
        self.assertNotIn(hashlib.sha256(device.encode()).hexdigest(),
                         self.r.read("etc/tq_devices"))


if __name__ == "__main__":
    unittest.main()
