"""Plug-in libraries in /usr/lib/tq: loading, hiding, refusals, reloads, and the two
endpoints that report on them."""

import os
import shutil
import threading
import time
import unittest
from collections import OrderedDict

from harness import PLUGIN_DIR, RouterCase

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
            "/test/modem/ping", "/test/shared", "/test/b", "/test/nopkg"]))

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


if __name__ == "__main__":
    unittest.main()
