"""What a client that is not logged in can cost the router: members of a request, bodies of
paths that read none, writes to flash and flushes it never asked for, and the service
that comes back after every crash."""

import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import EMULATED, NO_SYSTEM_LOG, RouterCase, api_pid

TOO_LARGE = (413, "text/html")
URLENCODED = {"Content-Type": "application/x-www-form-urlencoded"}


def fields(n, name="x%d"):
    return "&".join((name % i if "%" in name else name) + "=" for i in range(n))


class Members(RouterCase):
    log_in_first = False

    def refusal(self, resp):
        return resp.status, resp.headers.get("Content-Type")

    def test_a_request_of_more_than_256_members_is_refused_as_an_oversized_body(self):
        r = self.r
        r.login()
        r.clear_cookies()
        cases = [
            ("256 fields", fields(255), "x=1", False),  # the cookie is the 256th member
            ("257 fields", fields(256), "x=1", True),
            ("257 of one name", fields(257, "a"), None, True),
            ("query string", None, "x=1", True),
        ]
        for what, body, cookie, refused in cases:
            with self.subTest(what):
                path = "/api/router/login" + ("?" + fields(300) if body is None else "")
                resp = r.post(path, data=body or "pwd=nope-1", headers=URLENCODED,
                              cookies=cookie or "QSESSIONID=0")
                if refused:
                    self.assertEqual(self.refusal(resp), TOO_LARGE)
                else:
                    self.assertEqual(resp.json()["code"], -5, "decoded and answered")
        parts = {("p%d" % i): "" for i in range(300)}
        resp = r.post("/api/router/login", data=parts, files={"f": ("f.bin", b"x")},
                      cookies="x=1")
        self.assertEqual(self.refusal(resp), TOO_LARGE, "multipart")

    def test_the_body_of_a_path_that_reads_no_member_is_left_undecoded(self):
        r = self.r
        # Far more members than a request may have: never read, so never refused.
        resp = r.post("/api/router/hello", data=fields(5000) + "&api=1", headers=URLENCODED,
                      cookies=False)
        self.assertEqual(resp.status, 200)
        self.assertNotIn("api", resp.json(), "a member of the body was decoded")
        # Its query string still is; a path that reads members decodes its body.
        self.assertEqual(r.post("/api/router/hello?api=1", data="a=1", headers=URLENCODED,
                                cookies=False).json()["api"], "/router/hello")
        self.assertEqual(r.post("/api/router/language/set", data="api=1&language=en",
                                headers=URLENCODED, cookies=False).json()["api"],
                         "/router/language/set")

    def test_slow_bodies_of_callers_not_logged_in_hold_no_worker_for_long(self):
        # Twelve callers without a login start a body and then send a byte every 3 s (under
        # the web server's read timeout): four places read such bodies, each for 10 s.
        r = self.r
        head = ("POST /api/router/language/set HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                "Cookie: QSESSIONID=0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 100000\r\n\r\nlanguage=" % r.port).encode()
        socks = [socket.create_connection(("127.0.0.1", r.port)) for _ in range(12)]
        for s in socks:
            s.settimeout(30)
            s.sendall(head)
        done = threading.Event()

        def trickle():
            while not done.wait(3):
                for s in socks:
                    try:
                        s.send(b"x")
                    except OSError:
                        pass

        threading.Thread(target=trickle, daemon=True).start()
        try:
            start = time.monotonic()
            for _ in range(4):
                self.assertEqual(r.get("/api/router/hello", cookies=False).json()["code"], 0)
                time.sleep(1)
            statuses = []
            for s in socks:
                answer = b""
                while b"\r\n" not in answer:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
                statuses.append(answer.split(b" ", 2)[1].decode() if answer else "closed")
            took = time.monotonic() - start
        finally:
            done.set()
            for s in socks:
                s.close()
        self.assertEqual(sorted(statuses), ["200"] * 8 + ["408"] * 4, statuses)
        self.assertLess(took, 25, "a slow body held its worker past the limit")
        self.assertEqual(r.get("/api/router/hello", cookies=False).json()["code"], 0)


class FlashWrites(RouterCase):
    log_in_first = False

    def inode(self, package):
        return os.stat(self.r.path("etc/config/" + package)).st_ino

    def test_a_setting_set_to_the_value_it_has_is_not_written(self):
        r = self.r
        r.login()
        cases = [
            ("/router/user/set", {"owner": "Kim"}, "tqconfig"),
            ("/router/language/set", {"language": "DE"}, "tqconfig"),
        ]
        for path, data, package in cases:
            with self.subTest(path):
                self.assertEqual(r.api(path, data)["code"], 0)
                before = self.inode(package)
                self.assertEqual(r.api(path, data)["code"], 0)
                self.assertEqual(self.inode(package), before, "the file was written again")

    def test_reading_rows_flush_nothing_and_a_write_still_does(self):
        if shutil.which("strace") is None:
            self.fail("strace is missing: scripts/deps test installs it")
        r = self.r
        r.login()
        self.assertEqual(r.api("/router/language/get")["code"], 0)  # stores the default once
        out = os.path.join(r.root, "strace.out")

        def syncs(action):
            tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=sync", "-o", out,
                                       "-p", str(api_pid(r))], stderr=subprocess.DEVNULL)
            time.sleep(1.5)  # strace attaches to every thread
            try:
                action()
                time.sleep(0.5)
            finally:
                tracer.send_signal(signal.SIGINT)
                tracer.wait(10)
            with open(out) as f:
                return sum("sync()" in line for line in f)

        def read():
            for _ in range(10):
                for path in ("/api/router/language/get", "/api/router/nologin/apinfo"):
                    self.assertEqual(r.get(path, cookies=False).status, 200)

        self.assertEqual(syncs(read), 0, "sync() after rows that only read")
        self.assertGreater(syncs(lambda: r.api("/router/user/set", {"owner": "Lee"})), 0,
                           "a write is flushed")

    def test_callers_not_logged_in_change_the_language_once_a_minute_together(self):
        r = self.r
        r.login()
        owner = dict(r.cookies)
        self.assertEqual(r.api("/router/language/set", {"language": "EN"})["code"], 0)
        stop = time.monotonic() + 3

        def flood(i):
            codes = []
            while time.monotonic() < stop:
                resp = r.post("/api/router/language/set", {"language": ("DE", "FR")[i % 2]},
                              cookies=False)
                codes.append(resp.json()["code"])
            return codes

        inodes, watching = {self.inode("tqconfig")}, threading.Event()

        def watch():  # every write of the package is a new file
            while not watching.is_set():
                inodes.add(self.inode("tqconfig"))
                time.sleep(0.005)

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            with ThreadPoolExecutor(16) as pool:
                codes = sum(pool.map(flood, range(16)), [])
        finally:
            watching.set()
            watcher.join()
        inodes.add(self.inode("tqconfig"))
        self.assertEqual(len(inodes), 2, "one write of etc/config/tqconfig")
        # The language it has now is no change; the other one is refused.
        self.assertEqual(set(codes), {0, -9})
        self.assertIn(r.option("tqconfig.general.language"), ("DE", "FR"))
        refused = r.post("/api/router/language/set", {"language": "IT"}, cookies=False)
        self.assertEqual(refused.json(), {"code": -9, "msg": "too many changes"})
        # The logged-in owner is never held up.
        for lang in ("IT", "ES", "EN"):
            self.assertEqual(r.api("/router/language/set", {"language": lang},
                                   cookies=owner)["code"], 0)
        self.assertEqual(r.option("tqconfig.general.language"), "EN")


class Respawn(RouterCase):
    log_in_first = False

    def test_api_comes_back_after_seven_kills_within_a_minute(self):
        r = self.r
        started = time.monotonic()
        for kill in range(7):
            pid = api_pid(r)
            self.assertIsNotNone(pid, "api is running before kill %d" % (kill + 1))
            os.kill(pid, signal.SIGKILL)
            deadline = time.monotonic() + 30
            while True:
                try:
                    if r.get("/api/router/hello", cookies=False).status == 200:
                        break
                except OSError:
                    pass
                self.assertLess(time.monotonic(), deadline, "no answer after kill %d" % (kill + 1))
                time.sleep(0.2)
        self.assertLess(time.monotonic() - started, 90)
        with self.subTest("the restarts are logged"):
            if EMULATED:
                self.assertEqual(r.read("var/run/api.starts"), "8\n", "the restarts are counted")
                self.skipTest(NO_SYSTEM_LOG)
            deadline = time.monotonic() + 10
            while "8 starts since boot" not in r.read("var/log/messages"):
                self.assertLess(time.monotonic(), deadline, "the restarts are logged")
                time.sleep(0.2)


if __name__ == "__main__":
    unittest.main()
