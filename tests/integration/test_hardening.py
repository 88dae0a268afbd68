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


if __name__ == "__main__":
    unittest.main()
