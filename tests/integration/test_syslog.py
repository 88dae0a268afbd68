"""The simulated router's system log: what api logs lands in the root's var/log/messages,
logread answers from it after any canned lines, the host's /dev/log stays as it was, and no
password reaches it."""

import os
import re
import time
import unittest

from harness import BUILD_DIR, Router

HOST_DEV_LOG = os.path.lexists("/dev/log")
SESSION_LINE = re.compile(r"^\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4} user\.info api: "
                          r"\[  389\]: tq-sdk>> \(FCGI\) new session init\.\.\.$")


def captured(r):
    return os.path.exists(os.path.join(BUILD_DIR, "sim", "libtqsim_syslog.so"))


def messages(r):
    try:
        return r.read("var/log/messages").splitlines()
    except FileNotFoundError:
        return []


def session_lines(r):
    return [line for line in messages(r) if SESSION_LINE.match(line)]


def new_session_line(r, timeout=5):
    """Makes api log one more line (a request without a cookie) and waits for it: everything
    api logged before that request has arrived too."""
    before = len(session_lines(r))
    assert r.get("/api/router/hello", cookies=False).json()["code"] == 0
    deadline = time.time() + timeout
    while time.time() < deadline:
        if len(session_lines(r)) > before:
            return
        time.sleep(0.05)
    raise AssertionError("no new log line of api; log:\n" + "\n".join(messages(r)))


class SystemLog(unittest.TestCase):
    def setUp(self):
        self.r = Router()
        self.r.__enter__()
        self.addCleanup(self.r.__exit__, None, None, None)
        if not captured(self.r):
            self.skipTest("this build has no simulated syslog (sim/CMakeLists.txt)")

    def test_a_line_of_api_reaches_the_roots_log_and_logread_after_the_canned_lines(self):
        r = self.r
        new_session_line(r)
        self.assertEqual(os.path.lexists("/dev/log"), HOST_DEV_LOG)

        canned = "Mon Mar  1 10:20:31 2021 daemon.info pppd[2345]: Plugin rp-pppoe.so loaded.\n"
        r.set_answer("logread", canned)
        rc, out, _ = r.run(["logread"])
        self.assertEqual(rc, 0)
        lines = out.splitlines()
        self.assertEqual(lines[0], canned.rstrip("\n"))
        self.assertTrue(any(SESSION_LINE.match(line) for line in lines[1:]), out)
        # As on the device, filtering the whole log for pppd leaves the canned lines alone.
        rc, out, _ = r.run(["sh", "-c", "logread | grep pppd | tail -20"])
        self.assertEqual(out, canned)
        rc, out, _ = r.run(["logread", "-e", "new session", "-l", "1"])
        self.assertEqual(out.splitlines()[-1], session_lines(r)[-1])

    def test_no_password_of_a_login_or_a_password_change_is_ever_logged(self):
        r = self.r
        first, wrong, second = "First-Pw-7c1e", "Wrong-Pw-93ab", "Second-Pw-d04f"
        r.login(first)
        self.assertNotEqual(r.post("/api/router/login", {"pwd": wrong},
                                   cookies=False).json()["code"], 0)
        self.assertEqual(r.api("/router/changeadminpwd", {"oldpwd": first, "newpwd": second}),
                         {"code": 0})
        r.post("/api/router/logout")
        r.clear_cookies()
        r.login(second)
        new_session_line(r)

        log = "\n".join(messages(r))
        self.assertTrue(log)
        errors = r.read("var/log/lighttpd-error.log")
        for secret in (first, wrong, second):
            self.assertNotIn(secret, log)
            self.assertNotIn(secret, errors)


if __name__ == "__main__":
    unittest.main()
