"""Plug-in libraries in /usr/lib/tq: loading, hiding, refusals, reloads, and the two
endpoints that report on them."""

import os
import shutil
import threading
import time
import unittest
from collections import OrderedDict

from harness import PLUGIN_DIR, TEST_PLUGINS, RouterCase, is_api_process

PATH63 = "/test/long/" + "a" * 52


def setup(r):
    for name in ["tqtest_a.so", "tqtest_b.so", "tqtest_zero.so", "tqtest_negative.so",
                 "tqtest_nopkg.so", "tqtest_pkgonly.so", "libtqsdk.so"]:
        r.install_plugin(name)
    r.install_plugin("libtqsdk.so", "libtqsdk.so.extra.so")
    r.write(PLUGIN_DIR + "/broken.so", b"not a library")
    r.write(PLUGIN_DIR + "/README", b"not a .so")


class Plugins(RouterCase):
    root_setup = staticmethod(setup)

    def code_and_from(self, path):
        answer = self.r.get("/api" + path).json()
        return answer["code"], answer.get("from")

    def test_1_entries_are_served_by_the_last_loaded_library_and_never_replace_built_ins(self):
        order = [n for n in os.listdir(self.r.path(PLUGIN_DIR)) if n in ("tqtest_a.so", "tqtest_b.so")]
        later = "a" if order[-1] == "tqtest_a.so" else "b"
        cases = [
            ("/test/a", (0, "a")),
            ("/test/b", (0, "b")),
            ("/test/shared", (0, later)),          # the library loaded later hides the other
            ("/test/dup", (0, "dup-second")),       # a later array element hides an earlier one
            (PATH63, (0, "a")),                     # 63 characters fit
            (PATH63 + "b", (-3, None)),             # 64 do not: refused, not cut
            ("/test/method15", (0, "a")),
            ("/test/method16", (-3, None)),
            ("/test/nohandler", (-3, None)),
            ("/test/zero", (-3, None)),             # a count of 0 registers nothing
            ("/test/negative", (-3, None)),         # nor does a negative count
            ("/test/sdk", (-3, None)),              # libtqsdk.so* is never a plug-in
            ("/test/nopkg", (0, "nopkg")),
            ("/test/stack", (0, "stack")),         # 96 KiB of a worker's stack
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.code_and_from(path), expected)
        apis = self.r.get("/api/custom/getcustomapiinfo").json()
        self.assertEqual(apis["code"], 0, "the built-in is not replaced by the plug-in's entry")
        self.assertNotIn("from", apis)
        # nor are built-in paths, with or without their handler yet
        for path in ("/firmware/upload", "/dns/get"):
            with self.subTest(path=path):
                self.assertIsNone(self.code_and_from(path)[1])

    def test_2_getcustomapiinfo_lists_every_registered_path(self):
        apis = self.r.get("/api/custom/getcustomapiinfo").json()["apis"]
        self.assertTrue(all(list(item) == ["path"] for item in apis), apis)
        paths = sorted(item["path"] for item in apis)
        self.assertEqual(paths, sorted([
            "/test/dup", "/test/dup", "/test/a", "/test/shared", "/test/echo",
            "/custom/getcustomapiinfo", "/firmware/upload", "/dns/get", PATH63, "/test/method15", "/test/modem/burn",
            "/test/modem/ping", "/test/shared", "/test/b", "/test/nopkg", "/test/stack"]))

    def test_3_getapplist_reports_package_names_including_libtqsdk(self):
        answer = self.r.get("/api/router/getapplist").json()
        self.assertEqual(answer["code"], 0)
        self.assertEqual(sorted(answer["applist"]),
                         sorted(["pkg-a", "pkg-b", "pkg-zero", "pkg-negative", "pkg-only",
                                 "tqsdk", "tqsdk"]))

    def test_4_handler_input_holds_cookies_body_query_then_the_peer_address(self):
        r = self.r
        resp = r.post("/api/test/echo", data=[("b", "2"), ("REMOTE_ADDR", "10.9.9.9")],
                      params=[("q", "3"), ("api", "")], cookies="x=1; QSESSIONID=" + r.cookies["QSESSIONID"])
        answer = resp.json()
        self.assertEqual(answer["input"], OrderedDict([
            ("x", "1"), ("QSESSIONID", r.cookies["QSESSIONID"]), ("b", "2"),
            ("REMOTE_ADDR", "127.0.0.1"), ("q", "3"), ("api", "")]))
        self.assertEqual(list(answer), ["input", "code", "api"])
        self.assertEqual(answer["api"], "/test/echo")

    def test_4a_a_handler_using_most_of_a_workers_stack_answers_a_request_of_many_fields(self):
        # As many members as a request may have, each large.
        fields = [("f%d" % i, "v" * 2000) for i in range(250)]
        for _ in range(8):  # every worker, as requests are handed round
            self.assertEqual(self.r.post("/api/test/stack", data=fields).json(), {"from": "stack", "code": 0})

    def test_4b_reloads_while_other_workers_call_plugin_handlers_release_nothing_in_use(self):
        r = self.r
        cookie = "QSESSIONID=" + r.cookies["QSESSIONID"]
        stop = time.monotonic() + 3
        bad = []

        def hammer():
            while time.monotonic() < stop:
                answer = r.get("/api/test/a", cookies=cookie).json()
                if answer != {"from": "a", "code": 0}:
                    bad.append(answer)

        threads = [threading.Thread(target=hammer) for _ in range(4)]
        for t in threads:
            t.start()
        st = os.stat(r.path(PLUGIN_DIR))
        for i in range(40):
            os.utime(r.path(PLUGIN_DIR), (st.st_atime, st.st_mtime + 100 + i))
            self.assertEqual(r.get("/api/no/such", cookies=cookie).json(), {"code": -3})
        for t in threads:
            t.join(30)
        self.assertEqual(bad, [])

    def test_5_a_new_library_is_picked_up_on_the_next_miss_and_a_deleted_directory_empties_the_list(self):
        r = self.r
        self.assertEqual(self.code_and_from("/test/late"), (-3, None))
        r.install_plugin("tqtest_late.so")
        st = os.stat(r.path(PLUGIN_DIR))
        os.utime(r.path(PLUGIN_DIR), (st.st_atime, st.st_mtime + 5))  # whole seconds count
        self.assertEqual(self.code_and_from("/test/late"), (0, "late"))
        self.assertEqual(self.code_and_from("/test/a"), (0, "a"))

        shutil.rmtree(r.path(PLUGIN_DIR))
        for path in ["/test/a", "/test/late"]:
            self.assertEqual(r.get("/api" + path).json(), {"code": -3})
        self.assertEqual(r.get("/api/custom/getcustomapiinfo").json(), {"apis": [], "code": 0})
        self.assertEqual(r.get("/api/router/getapplist").json(), {"applist": [], "code": 0})


class ChangedLibraries(RouterCase):
    """A library replaced by a new file and one rewritten in place are both served with their
    new code after the reload, also where the C library never unloads (musl), and reloads
    that change nothing map nothing more."""

    root_setup = staticmethod(lambda r: r.install_plugin("tqtest_a.so", "swap.so"))
    bump = 0

    def reload(self):
        ChangedLibraries.bump += 10
        d = self.r.path(PLUGIN_DIR)
        st = os.stat(d)
        os.utime(d, (st.st_atime, st.st_mtime + self.bump))  # whole seconds count
        self.assertEqual(self.r.get("/api/no/such").json(), {"code": -3})

    def shared_from(self):
        return self.r.get("/api/test/shared").json().get("from")

    def library(self, name):
        with open(os.path.join(TEST_PLUGINS, name), "rb") as f:
            return f.read()

    def api_pid(self):
        mark = ("TQ_SYSROOT=" + self.r.root).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if mark in f.read().split(b"\0") and is_api_process(pid):
                        return pid
            except OSError:
                continue
        self.fail("no api process of this root")

    def mapped_plugins(self):
        """api's mappings of the plug-in's file and of its copies (nameless files in tmp)."""
        copies = self.r.path("tmp") + "/#"
        with open("/proc/%s/maps" % self.api_pid()) as f:
            return [l for l in f if "swap.so" in l or copies in l]

    def open_copies(self):
        """api's descriptors of plug-in copies (nameless files in tmp)."""
        fd_dir = "/proc/%s/fd" % self.api_pid()
        copies = self.r.path("tmp") + "/#"
        links = []
        for fd in os.listdir(fd_dir):
            try:
                links.append(os.readlink(os.path.join(fd_dir, fd)))
            except OSError:
                pass
        return len([l for l in links if l.startswith(copies)])

    def test_replaced_and_rewritten_libraries_are_served_with_their_new_code(self):
        r = self.r
        path = r.path(PLUGIN_DIR + "/swap.so")
        self.assertEqual(self.shared_from(), "a")
        self.assertEqual(self.open_copies(), 1)
        # A new file renamed over the old one: a new inode.
        with open(path + ".new", "wb") as f:
            f.write(self.library("tqtest_b.so"))
        os.rename(path + ".new", path)
        self.reload()
        self.assertEqual(self.shared_from(), "b")
        # Rewritten in place, twice: the inode stays.
        for lib, expected in (("tqtest_a.so", "a"), ("tqtest_b.so", "b")):
            with open(path, "r+b") as f:
                f.truncate(0)
                f.write(self.library(lib))
            self.reload()
            self.assertEqual(self.shared_from(), expected)
        self.assertEqual(self.open_copies(), 1, "the copies of superseded versions are let go")
        # Reloads that change nothing keep what is mapped.
        before = len(self.mapped_plugins())
        for _ in range(3):
            self.reload()
            self.assertEqual(self.shared_from(), "b")
        self.assertEqual(len(self.mapped_plugins()), before)
        # A library that went takes its copy with it.
        os.unlink(path)
        self.reload()
        self.assertEqual(self.r.get("/api/test/shared").json(), {"code": -3})
        self.assertEqual(self.open_copies(), 0)


if __name__ == "__main__":
    unittest.main()
