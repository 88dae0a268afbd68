"""Faults found under load, faults and hostile input: sessions racing a logout, floods of
new sessions, the sweep beside the watchdog, uploads and bodies of callers who are not
logged in, workers that die without cleanup, paths that climb out of the root."""

import concurrent.futures
import os
import re
import shutil
import socket
import struct
import threading
import time
import unittest

from harness import BUILD_DIR, EMULATED, Router, RouterCase, api_pid

PLUGINS = os.path.join(BUILD_DIR, "tests", "plugins")


def install_plugin(r, name):
    shutil.copy(os.path.join(PLUGINS, name), r.path("usr/lib/tq/" + name))


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


class PluginWithoutUnwindTables(unittest.TestCase):
    def test_a_cancelled_worker_in_such_a_plugin_leaves_no_lock_held(self):
        with Router(env={"TQ_WATCHDOG_THRESHOLD": "2"},
                    setup=lambda r: install_plugin(r, "tqtest_nounwind.so")) as r:
            r.login()
            pid = api_pid(r)
            result = {}

            def burn():
                try:
                    result["status"] = r.get("/api/test/nounwind/modem/burn").status
                except OSError as e:
                    result["status"] = repr(e)

            t = threading.Thread(target=burn)
            t.start()
            t.join(40)
            self.assertFalse(t.is_alive(), "the cancelled request's connection was never closed")
            self.assertNotEqual(result["status"], 200)
            got = {}
            ping = threading.Thread(target=lambda: got.update(
                r.get("/api/test/nounwind/modem/ping", cookies=dict(r.cookies)).json()))
            ping.start()
            ping.join(15)
            self.assertEqual(got, {"from": "ping", "code": 0}, "the \"/modem/\" lock is free again")
            # A reload (the plug-in list's write lock) goes through as well.
            st = os.stat(r.path("usr/lib/tq"))
            os.utime(r.path("usr/lib/tq"), (st.st_atime, st.st_mtime + 7))
            got.clear()
            reload = threading.Thread(target=lambda: got.update(
                r.get("/api/no/such", cookies=dict(r.cookies)).json()))
            reload.start()
            reload.join(15)
            self.assertEqual(got, {"code": -3})
            self.assertEqual(api_pid(r), pid)


class SweepBesideTheWatchdog(unittest.TestCase):
    """A sweep that cannot finish (one of its session files is a FIFO nobody writes, among
    thousands of stale ones) runs on its own thread: the watchdog still cuts off a runaway
    request on time, and the sweep goes on once the FIFO is written."""

    STALE = 3000

    @staticmethod
    def setup(r):
        install_plugin(r, "tqtest_a.so")
        # Configured, so that the gate treats the session below as a real login.
        rc, _, err = r.uci("set", "tqconfig.general.password=" + "0" * 64)
        assert rc == 0, err
        assert r.uci("commit", "tqconfig")[0] == 0
        now = int(time.time())

        def record(sid, logged, last_access):
            return (sid.encode().ljust(64, b"\0") + logged.encode().ljust(8, b"\0") +
                    b"\0" * 256 + struct.pack("<I", last_access) + b"\0" * 8)

        for i in range(SweepBesideTheWatchdog.STALE):
            sid = "%018x" % (0x5000000 + i)
            r.write("tmp/tq_session_" + sid, record(sid, "", now - 3600))
        r.write("tmp/tq_session_" + "1" * 18, record("1" * 18, "1", now))
        os.mkfifo(r.path("tmp/tq_session_" + "f" * 18))

    def stale(self, r):
        first = 0x5000000
        return [n for n in os.listdir(r.path("tmp")) if n.startswith("tq_session_")
                and first <= int(n[11:], 16) < first + self.STALE]

    @staticmethod
    def sweep_waits_at_fifo(r, timeout=30):
        """True once a thread of api waits in the FIFO's open for a writer."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid = api_pid(r)
            for tid in os.listdir("/proc/%d/task" % pid) if pid else []:
                try:
                    with open("/proc/%d/task/%s/wchan" % (pid, tid)) as f:
                        if f.read().strip() == "wait_for_partner":
                            return True
                except OSError:
                    pass
            time.sleep(0.05)
        return False

    def test_a_runaway_request_is_cut_off_on_time_while_the_sweep_is_stuck(self):
        fifo = "tmp/tq_session_" + "f" * 18
        with Router(env={"TQ_WATCHDOG_THRESHOLD": "2"}, setup=self.setup) as r:
            cookie = "QSESSIONID=" + "1" * 18
            result = {}

            def burn():
                try:
                    result["status"] = r.get("/api/test/modem/burn", cookies=cookie).status
                except OSError as e:
                    result["status"] = repr(e)
                result["end"] = time.monotonic()

            self.assertTrue(self.sweep_waits_at_fifo(r), "the sweep of api's start reached the FIFO")
            start = time.monotonic()
            t = threading.Thread(target=burn)
            t.start()
            t.join(40)
            self.assertFalse(t.is_alive(), "the runaway request was never cut off")
            self.assertNotEqual(result["status"], 200)
            # Threshold 2 s of processor time, a watchdog pass every 2 s, 1 s to settle.
            self.assertLess(result["end"] - start, 10)
            self.assertTrue(os.path.exists(r.path(fifo)))
            self.assertTrue(self.sweep_waits_at_fifo(r, 0.1), "the sweep was still at the FIFO")

            with open(os.open(r.path(fifo), os.O_WRONLY | os.O_NONBLOCK), "wb"):
                pass
            deadline = time.time() + 30
            while (self.stale(r) or os.path.exists(r.path(fifo))) and time.time() < deadline:
                time.sleep(0.1)
            self.assertEqual(self.stale(r), [], "the sweep went on and removed the stale sessions")
            self.assertFalse(os.path.exists(r.path(fifo)))
            self.assertEqual(r.get("/api/test/modem/ping", cookies=cookie).json(),
                             {"from": "ping", "code": 0})


def spooled_bytes(r):
    """Bytes the web server holds in the root's /tmp for request bodies, files it has
    already unlinked included (found through its open descriptors)."""
    seen, total = set(), 0
    tmp = os.path.realpath(r.path("tmp"))
    names = [os.path.join(tmp, n) for n in os.listdir(tmp) if n.startswith("lighttpd-upload-")]
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith(tmp + "/lighttpd-upload-"):
                names.append("/proc/%s/fd/%s" % (pid, fd))
    for name in names:
        try:
            st = os.stat(name)
        except OSError:
            continue
        if (st.st_dev, st.st_ino) not in seen:
            seen.add((st.st_dev, st.st_ino))
            total += st.st_blocks * 512
    return total


class BodiesBeforeLogin(RouterCase):
    """What the web server keeps of a request body before api has seen the request."""

    log_in_first = False

    def trickle(self, path, announced, send, sock_list, errors):
        s = socket.create_connection(("127.0.0.1", self.r.port), timeout=10)
        sock_list.append(s)
        head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                "Content-Type: multipart/form-data; boundary=xx\r\n"
                "Content-Length: %d\r\n\r\n" % (path, self.r.port, announced))
        chunk = b"--xx\r\n" + b"z" * (64 * 1024 - 6)
        try:
            s.sendall(head.encode())
            for _ in range(send // len(chunk)):
                s.sendall(chunk)
        except OSError:
            pass  # refused: the server stopped reading
        except Exception as e:  # noqa: BLE001
            errors.append(e)

    def test_slow_large_bodies_of_callers_not_logged_in_hold_almost_nothing(self):
        r = self.r
        r.login()  # a configured router: the login exceptions read bodies
        r.clear_cookies()
        socks, errors, peak = [], [], [0]
        paths = ["/api/router/hello", "/api/router/login", "/api/firmware/upload",
                 "/api/firmware/upload"]
        pool = [threading.Thread(target=self.trickle,
                                 args=(p, 100 * 1000 * 1000, 24 * 1024 * 1024, socks, errors))
                for p in paths]
        for t in pool:
            t.start()
        while any(t.is_alive() for t in pool):
            peak[0] = max(peak[0], spooled_bytes(r))
            time.sleep(0.05)
        peak[0] = max(peak[0], spooled_bytes(r))
        for s in socks:
            s.close()
        self.assertEqual(errors, [])
        self.assertLess(peak[0], 4 * 1024 * 1024, "bytes spooled in /tmp at the peak")

    def test_a_logged_in_firmware_upload_of_120_mib_still_arrives(self):
        r = self.r
        r.login()
        image = bytes(range(256)) * (120 * 4096)
        resp = r.post("/api/firmware/upload", files={"file": ("fw.bin", image)})
        self.assertEqual(resp.json(), {"code": 0})
        self.assertEqual(os.path.getsize(r.path("tmp/firmware.img")), len(image))
        os.unlink(r.path("tmp/firmware.img"))
        # Elsewhere a body is at most 1 MiB; the upload path takes up to 128 MiB.
        big = {"Content-Type": "application/x-www-form-urlencoded"}
        self.assertEqual(r.post("/api/router/hello", data=b"a=" + b"b" * (1024 * 1024),
                                headers=big).status, 413)
        self.assertEqual(r.post("/api/router/hello", data=b"a=" + b"b" * (512 * 1024),
                                headers=big).status, 200)


class NewSessionsAcrossRestarts(RouterCase):
    log_in_first = False
    BOUND = 1024  # never-logged-in sessions kept

    def test_the_bound_holds_whatever_earlier_runs_left(self):
        r = self.r

        # Under qemu-user a fork beside other busy threads can hang inside the emulator
        # (its own locks, held by another thread at the fork): there one request at a time.
        def flood(count):
            with concurrent.futures.ThreadPoolExecutor(1 if EMULATED else 8) as pool:
                codes = list(pool.map(lambda _: r.get("/api/router/hello", cookies=False).status,
                                      range(count)))
            self.assertEqual(codes, [200] * count)

        for run in range(3):
            flood(self.BOUND + 100)
            files = [n for n in os.listdir(r.path("tmp")) if n.startswith("tq_session_")]
            self.assertLessEqual(len(files), self.BOUND + 1, "after run %d" % (run + 1))
            r.restart()


class HostileRequests(RouterCase):
    log_in_first = False

    def q_files(self):
        return sorted(n for n in os.listdir(self.r.path("tmp")) if n.startswith("q_"))

    def test_a_multipart_login_without_a_session_saves_no_file_but_reads_its_fields(self):
        r = self.r
        r.login()
        r.clear_cookies()
        before = self.q_files()
        resp = r.post("/api/router/login", data={"pwd": "admin1234"},
                      files={"junk": ("big.bin", b"x" * 300000)}, cookies="x=1")
        self.assertEqual(resp.json()["code"], 0, "the plain field was decoded")
        self.assertEqual(self.q_files(), before, "no upload file for a caller not logged in")
        # A logged-in caller's file part is still saved.
        r.login()
        resp = r.post("/api/firmware/upload", files={"file": ("fw.bin", b"y" * 1000)})
        self.assertNotEqual(resp.status, 500)

    def test_oversized_bodies_are_not_held_in_memory(self):
        r = self.r
        r.login()
        pid = api_pid(r)
        # Only the firmware upload takes bodies this large.
        body = b"a=" + b"b" * (12 * 1024 * 1024)
        errors = []

        def send():
            try:
                r.post("/api/firmware/upload", data=body,
                       headers={"Content-Type": "application/x-www-form-urlencoded"})
            except OSError as e:
                errors.append(e)

        pool = [threading.Thread(target=send) for _ in range(4)]
        for t in pool:
            t.start()
        for t in pool:
            t.join(60)
        self.assertEqual(errors, [])
        peak = status_kib(pid, "VmHWM")
        # The address sanitizer keeps freed memory aside: its figure says nothing here.
        if os.path.basename(BUILD_DIR) != "asan":
            self.assertLess(peak, 32 * 1024, "peak resident memory of api in KiB")
        # The web server refuses what no firmware image can be (the limit is the package's).
        resp = r.post("/api/firmware/upload", data=b"a=" + b"b" * (129 * 1024 * 1024),
                      headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(resp.status, 413)

    def test_a_download_path_cannot_climb_out_of_the_root(self):
        r = self.r
        r.login()
        r.write("etc/hostname", "simulated\n")
        for path in ("/../../../../etc/hostname", "../../../../etc/hostname"):
            with self.subTest(path):
                resp = r.post("/api/router/file/download", {"path": path})
                self.assertEqual(resp.status, 200)
                self.assertEqual(resp.body, b"simulated\n")


if __name__ == "__main__":
    unittest.main()
