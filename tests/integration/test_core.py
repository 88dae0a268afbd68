"""The request pipeline, sessions and the login gate, the workers and the watchdog,
through lighttpd and the simulated router."""

import ctypes
import os
import re
import struct
import subprocess
import threading
import time
import unittest

from harness import BUILD_DIR, Router, RouterCase, is_api_process

SESSION_COOKIE = re.compile(r"^QSESSIONID=([0-9a-f]{18}); path=/; HttpOnly; SameSite=Strict$")


def session_cookie(resp):
    """The session id of the response's one session Set-Cookie line, or None without one
    (a login's device cookie aside)."""
    lines = [v for v in resp.headers.get_all("Set-Cookie") if not v.startswith("QDEVICEID=")]
    if not lines:
        return None
    assert len(lines) == 1, lines
    m = SESSION_COOKIE.match(lines[0])
    assert m, lines[0]
    return m.group(1)


def session_files(r):
    return sorted(n for n in os.listdir(r.path("tmp")) if n.startswith("tq_session_"))


def record(session_id, logged, last_access):
    rec = session_id.encode().ljust(64, b"\0") + logged.encode().ljust(8, b"\0")
    return rec + b"\0" * 256 + struct.pack("<i", last_access) + b"\0" * 8


def last_access(r, session_id):
    return struct.unpack_from("<i", r.read_bytes("tmp/tq_session_" + session_id), 328)[0]


def files_put_in_place(directory, action):
    """Names of the files renamed into the directory (inotify's IN_MOVED_TO) while action runs."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    assert fd >= 0, os.strerror(ctypes.get_errno())
    try:
        watch = libc.inotify_add_watch(fd, directory.encode(), 0x80)
        assert watch >= 0, os.strerror(ctypes.get_errno())
        action()
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            data = b""
    finally:
        os.close(fd)
    names, at = [], 0
    while at < len(data):
        length = struct.unpack_from("iIII", data, at)[3]
        names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
        at += 16 + length
    return names


def api_pids(r):
    """Process ids of the api running on this root."""
    mark = ("TQ_SYSROOT=" + r.root).encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0") and is_api_process(pid):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


class PipelineAndSessions(RouterCase):
    """One router; the gate's unconfigured state is checked first, then a password is set."""

    log_in_first = False

    def setUp(self):
        self.r.clear_cookies()

    def logged_in(self):
        self.r.login("secret-admin")
        return self.r.cookies["QSESSIONID"]

    def test_1_without_password_only_exceptions_pass_and_login_itself_needs_a_session(self):
        r = self.r
        cases = [  # path, answer refused with -1
            ("/api/router/login", True),
            ("/api/router/checkloggedin", True),
            ("/api/router/hello/", True),  # an exception path plus "/" is not one
            ("/api/router/info", True),
            ("/api/router/language/get", False),
            ("/api/router/hello", False),
            ("/api/router/initpwd", False),
        ]
        for path, refused in cases:
            with self.subTest(path=path):
                resp = r.get(path, cookies="x=1")
                self.assertEqual(resp.json()["code"] == -1, refused, resp.body)
        self.assertEqual(r.get("/api/router/isconnected", cookies=False).body, b'{"code":-3}')

    def test_2_refused_request_gets_a_new_session_and_its_cookie_but_no_upload_file(self):
        r = self.r
        before = set(os.listdir(r.path("tmp")))
        resp = r.post("/api/router/info", data={"a": "1"}, files={"file": ("fw.bin", b"x" * 3000)},
                      cookies=False)
        self.assertEqual(resp.body, b'{"code":-1,"msg":"not logged in"}')
        sid = session_cookie(resp)
        self.assertIsNotNone(sid)
        self.assertEqual(len(r.read_bytes("tmp/tq_session_" + sid)), 340)
        new = set(os.listdir(r.path("tmp"))) - before
        self.assertEqual(new, {"tq_session_" + sid}, "the body of a refused request is never read")

    def test_3_cookie_text_that_is_not_a_session_id_never_names_a_file(self):
        r = self.r
        for cookie in ["QSESSIONID=../../../../etc/passwd", "QSESSIONID=ABCDEF0123456789AB",
                       "QSESSIONID=abc; x=1", "QSESSIONID="]:
            with self.subTest(cookie=cookie):
                resp = r.get("/api/router/info", cookies=cookie)
                self.assertEqual(resp.json()["code"], -1)
                self.assertIsNotNone(session_cookie(resp))
        for name in session_files(r):
            self.assertRegex(name, r"^tq_session_[0-9a-f]{18}$")

    def test_4_login_needs_a_cookie_header_and_then_issues_a_token(self):
        r = self.r
        self.logged_in()  # sets the password
        r.clear_cookies()
        resp = r.post("/api/router/login", {"pwd": "secret-admin"}, cookies=False)
        self.assertEqual(resp.body, b'{"code":-2,"msg":" please open browser cookie permissions"}')
        # Any Cookie header will do; the session created for it becomes logged in.
        resp = r.post("/api/router/login", {"pwd": "secret-admin"}, cookies="x=1")
        answer = resp.json()
        self.assertEqual(answer["code"], 0)
        self.assertEqual(list(answer)[-2:], ["code", "token"])
        sid = session_cookie(resp)
        self.assertIsNotNone(sid)
        rec = r.read_bytes("tmp/tq_session_" + sid)
        self.assertEqual(rec[64:65], b"1")
        self.assertEqual(rec[72:72 + len(answer["token"])].decode(), answer["token"])
        # The logged-in cookie passes and gets no new Set-Cookie; an unknown path is -3 alone.
        resp = r.get("/api/no/such", cookies="QSESSIONID=" + sid)
        self.assertEqual(resp.body, b'{"code":-3}')
        self.assertIsNone(session_cookie(resp))
        # Once configured, checkloggedin needs no session.
        self.assertNotEqual(r.get("/api/router/checkloggedin", cookies=False).json()["code"], -1)

    def test_5_a_parameter_named_api_echoes_the_dispatched_path(self):
        r = self.r
        self.logged_in()
        self.assertEqual(r.get("/api/no/such", params={"api": ""}).body,
                         b'{"code":-3,"api":"\\/no\\/such"}')
        resp = r.get("/api/router/getapplist", params={"api": "x"}).json()
        self.assertEqual(list(resp), ["applist", "code", "api"])
        # A refused request is not dispatched and echoes nothing.
        self.assertNotIn("api", r.get("/api/no/such", params={"api": "1"}, cookies=False).json())

    def test_6_logout_deletes_the_session_and_the_next_request_starts_a_new_one(self):
        r = self.r
        sid = self.logged_in()
        self.assertEqual(r.get("/api/router/logout").json()["code"], 0)
        self.assertFalse(os.path.exists(r.path("tmp/tq_session_" + sid)))
        resp = r.get("/api/router/info", cookies="QSESSIONID=" + sid)
        self.assertEqual(resp.json()["code"], -1)
        new = session_cookie(resp)
        self.assertTrue(new and new != sid)

    def test_7_last_access_is_refreshed_from_171_seconds_on_not_at_170(self):
        r = self.r
        for age, refreshed in ((170, False), (171, True)):
            with self.subTest(age=age):
                sid = "%018x" % (0xabc000 + age)
                for _ in range(5):
                    # Start just after a second begins so that "now" is the same in api.
                    time.sleep(1.02 - (time.time() % 1))
                    now = int(time.time())
                    r.write("tmp/tq_session_" + sid, record(sid, "1", now - age))
                    resp = r.get("/api/no/such", cookies="QSESSIONID=" + sid)
                    if int(time.time()) == now:
                        break
                else:
                    self.skipTest("could not answer within one second")
                self.assertEqual(resp.body, b'{"code":-3}', "a logged-in session, however old, passes")
                self.assertIsNone(session_cookie(resp))
                self.assertEqual(last_access(r, sid), now if refreshed else now - age)

    def test_7a_a_session_file_is_written_once_for_each_change_of_its_record(self):
        r = self.r
        sid = self.logged_in()
        tmp = r.path("tmp")
        for path in ("/api/no/such", "/api/router/getapplist", "/api/router/info"):
            self.assertEqual(files_put_in_place(tmp, lambda: r.get(path)), [], path)
        # A new session is written when it is made, and not again at the end of its request.
        got = []
        placed = files_put_in_place(tmp, lambda: got.append(r.get("/api/router/info", cookies=False)))
        self.assertEqual(placed, ["tq_session_" + session_cookie(got[0])])
        # A refresh and a login change the record: each is written once.
        r.write("tmp/tq_session_" + sid, record(sid, "1", int(time.time()) - 600))
        self.assertEqual(files_put_in_place(tmp, lambda: r.get("/api/no/such")), ["tq_session_" + sid])
        self.assertEqual(files_put_in_place(tmp, lambda: r.get("/api/no/such")), [])
        placed = files_put_in_place(tmp, lambda: r.post("/api/router/login", {"pwd": "secret-admin"}))
        self.assertEqual(placed, ["tq_session_" + sid])

    def test_8_download_is_sent_by_the_web_server_unless_a_header_value_is_unsafe(self):
        r = self.r
        self.logged_in()
        r.write("tmp/dl.txt", "file body\n")
        resp = r.post("/api/router/file/download", {"path": "/tmp/dl.txt"})
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.body, b"file body\n")
        self.assertEqual(resp.headers.get("Content-Disposition"), 'attachment; filename="dl.txt"')
        for path in ['/tmp/a"b', "/tmp/x\r\nX-Injected: 1", "/tmp/tab\there"]:
            with self.subTest(path=path):
                resp = r.post("/api/router/file/download", {"path": path})
                self.assertIsNone(resp.headers.get("X-Injected"))
                self.assertIsNone(resp.headers.get("Content-Disposition"))
                self.assertEqual(resp.json()["code"], 0)
                self.assertIn("file_path", resp.json())
        resp = r.post("/api/router/file/download", {"path": "/tmp/no-such-file.txt"})
        self.assertEqual(resp.status, 404)
        self.assertIn("text/html", resp.headers.get("Content-Type") or "")

    def test_9_uploads_are_handled_one_at_a_time_while_other_paths_go_on(self):
        r = self.r
        self.logged_in()
        # A logged-in record whose id field is empty: each restore of it re-reads the file
        # three times with 100 ms pauses, so a request that names it takes over 300 ms.
        slow = "5" * 18
        r.write("tmp/tq_session_" + slow, record("", "1", int(time.time())))
        cookie = "QSESSIONID=" + slow
        ends = {}

        def call(name, path):
            r.post(path, data=b"", cookies=cookie)
            ends[name] = time.monotonic()

        threads = [threading.Thread(target=call, args=("up1", "/api/firmware/upload")),
                   threading.Thread(target=call, args=("up2", "/api/firmware/upload")),
                   threading.Thread(target=call, args=("other", "/api/router/getapplist"))]
        start = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        first, second = sorted((ends["up1"], ends["up2"]))
        self.assertGreaterEqual(second - start, 0.6, ends)
        self.assertGreaterEqual(second - first, 0.25, "the second upload waited for the first")
        self.assertLess(ends["other"], second, "another path is not held up by the upload lock")


class HandlerFailure(unittest.TestCase):
    def test_a_handler_that_fails_inside_answers_internal_error_not_a_logout(self):
        with Router(env={"TQ_FAULT_PATH": "/wan/access/set"}) as r:
            r.login()
            network = r.read("etc/config/network")
            r.clear_commands()
            answer = r.api("/wan/access/set", {"proto": "dhcp", "api": "1"})
            self.assertEqual(answer, {"msg": "internal error", "code": -500, "api": "/wan/access/set"})
            self.assertEqual(r.read("etc/config/network"), network, "nothing of the setup ran")
            self.assertNotIn("reload", " ".join(r.commands()))
            # The session is still logged in, and other paths answer as before.
            self.assertEqual(r.api("/router/checkloggedin"), {"logged": True, "code": 0})


class StartAndWatchdog(unittest.TestCase):
    def test_missing_factory_information_stops_the_start_with_status_255(self):
        with Router(start=False) as r:
            os.unlink(r.path("etc/tq/factory"))
            env = dict(os.environ, TQ_SYSROOT=r.root)
            res = subprocess.run([os.path.join(BUILD_DIR, "api", "api")], env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            self.assertEqual(res.returncode, 255, res)

    def test_a_worker_burning_processor_time_under_the_modem_lock_is_replaced(self):
        with Router(env={"TQ_WATCHDOG_THRESHOLD": "2"},
                    setup=lambda r: r.install_plugin("tqtest_a.so")) as r:
            r.login()
            pids = api_pids(r)
            self.assertEqual(len(pids), 1, pids)
            result = {}

            def burn():
                try:
                    result["status"] = r.get("/api/test/modem/burn").status
                except OSError as e:
                    result["status"] = repr(e)
                result["end"] = time.monotonic()

            start = time.monotonic()
            t = threading.Thread(target=burn)
            t.start()
            t.join(40)
            self.assertFalse(t.is_alive(), "the burning request was never cut off")
            self.assertNotEqual(result["status"], 200, "a cancelled request gets no answer from api")
            self.assertLess(result["end"] - start, 20)
            # The cancelled worker held the "/modem/" lock: the next such path is served.
            resp = r.get("/api/test/modem/ping")
            self.assertEqual(resp.json(), {"from": "ping", "code": 0})
            # And all eight workers answer again.
            answers = []
            pool = [threading.Thread(target=lambda: answers.append(
                r.get("/api/test/a", cookies=dict(r.cookies)).json()["code"])) for _ in range(8)]
            for t in pool:
                t.start()
            for t in pool:
                t.join(20)
            self.assertEqual(answers, [0] * 8)
            # The plug-in list's read lock was released too: a reload (write lock) goes through.
            st = os.stat(r.path("usr/lib/tq"))
            os.utime(r.path("usr/lib/tq"), (st.st_atime, st.st_mtime + 7))
            self.assertEqual(r.get("/api/no/such").json(), {"code": -3})
            self.assertEqual(api_pids(r), pids, "the same api process goes on serving")


if __name__ == "__main__":
    unittest.main()
