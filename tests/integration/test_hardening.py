"""Faults found under load, faults and hostile input: sessions racing a logout, floods of
new sessions, the sweep beside the watchdog, uploads and bodies of callers who are not
logged in, workers that die without cleanup, paths that climb out of the root."""

import os
import re
import shutil
import struct
import threading
import time
import unittest

from harness import BUILD_DIR, Router, RouterCase

PLUGINS = os.path.join(BUILD_DIR, "tests", "plugins")


def install_plugin(r, name):
    shutil.copy(os.path.join(PLUGINS, name), r.path("usr/lib/tq/" + name))


def api_pid(r):
    exe, mark = os.path.join(BUILD_DIR, "api", "api"), ("TQ_SYSROOT=" + r.root).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if os.readlink("/proc/%s/exe" % pid) == exe and mark in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    return None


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
        pid = api_pid(r) or (r.get("/api/router/hello", cookies=False), api_pid(r))[1]
        body = b"a=" + b"b" * (12 * 1024 * 1024)
        errors = []

        def send():
            try:
                r.post("/api/router/hello", data=body, cookies=False,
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
        resp = r.post("/api/router/hello", data=b"a=" + b"b" * (129 * 1024 * 1024), cookies=False,
                      headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(resp.status, 413)

    def test_a_download_path_cannot_climb_out_of_the_root(self):
        r = self.r
        r.login()
        r.write("etc/hostname", "simulated\n")
        resp = r.post("/api/router/file/download", {"path": "/../../../../etc/hostname"})
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.body, b"simulated\n")


if __name__ == "__main__":
    unittest.main()
