"""Requests another site makes a browser send, through lighttpd: refused as not logged in
before the body is read, with no session made for them; requests whose Host does not name
the router (a rebound DNS name) refused as well; what every JSON answer carries."""

import os
import shutil
import unittest

from harness import BUILD_DIR, RouterCase

PLUGINS = os.path.join(BUILD_DIR, "tests", "plugins")
ECHO = "/api/test/echo"  # a test plug-in answering {"input": <its input object>}
REFUSED = {"code": -1, "msg": "not logged in"}
FOREIGN_HOST = {"code": -1, "msg": "host not allowed"}


def setup(r):
    shutil.copy(os.path.join(PLUGINS, "tqtest_a.so"), r.path("usr/lib/tq/tqtest_a.so"))


class CrossSite(RouterCase):
    root_setup = staticmethod(setup)

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(PLUGINS, "tqtest_a.so")):
            raise AssertionError("test plug-in missing: build the tests/plugins targets first")
        super().setUpClass()

    def host(self):
        return "127.0.0.1:%d" % self.r.port

    def uploads(self):
        return sorted(n for n in os.listdir(self.r.path("tmp")) if n.startswith("q_"))

    def sessions(self):
        return sorted(n for n in os.listdir(self.r.path("tmp")) if n.startswith("tq_session_"))

    def test_browser_headers_decide_for_a_logged_in_caller(self):
        own = "http://" + self.host()
        other_port = "http://127.0.0.1:%d" % (self.r.port + 1)
        cases = [
            # what, headers besides Host (127.0.0.1:port), refused
            ("no browser headers", {}, False),
            ("same-origin fetch", {"Sec-Fetch-Site": "same-origin", "Origin": own}, False),
            ("address bar", {"Sec-Fetch-Site": "none"}, False),
            ("same-site navigation", {"Sec-Fetch-Site": "same-site"}, False),
            ("cross-site navigation", {"Sec-Fetch-Site": "cross-site"}, True),
            ("cross-site form", {"Sec-Fetch-Site": "cross-site", "Origin": "http://localhost:1"},
             True),
            ("same-site, Origin of another port",
             {"Sec-Fetch-Site": "same-site", "Origin": other_port}, True),
            ("Origin of another port only", {"Origin": other_port}, True),
            ("opaque Origin", {"Origin": "null"}, True),
        ]
        # (A missing Host is in the unit table: lighttpd itself refuses HTTP/1.1 without one.)
        for what, headers, refused in cases:
            with self.subTest(what):
                before = self.uploads()
                sessions = self.sessions()
                resp = self.r.post(ECHO, data={"a": "1"}, files={"f": ("x.bin", b"x" * 2048)},
                                   headers=headers, params={"q": "2"})
                answer = resp.json()
                if refused:
                    self.assertEqual(answer, REFUSED)
                    self.assertEqual(resp.headers.get_all("Set-Cookie"), [])
                    self.assertEqual(self.uploads(), before, "the body was read")
                    self.assertEqual(self.sessions(), sessions)
                else:
                    self.assertEqual(answer["code"], 0, answer)
                    self.assertEqual((answer["input"]["a"], answer["input"]["q"]), ("1", "2"))

    def test_only_a_host_that_names_the_router_is_served(self):
        port = self.r.port
        cases = [
            # Host, served; the router is "OpenWrt" in the LAN domain "lan"
            ("127.0.0.1:%d" % port, True),
            ("127.0.0.1", True),
            ("[::1]:%d" % port, True),
            ("localhost:%d" % port, True),
            ("openwrt:%d" % port, True),
            ("OpenWrt.lan", True),
            ("rebound.example:%d" % port, False),
            ("openwrt.lan.rebound.example", False),
            ("127.0.0.1.nip.example", False),
        ]
        for host, served in cases:
            with self.subTest(host):
                before, sessions = self.uploads(), self.sessions()
                # A matching Origin: the page of the rebound name is same-origin to itself.
                resp = self.r.post(ECHO, data={"a": "1"}, files={"f": ("x.bin", b"x" * 2048)},
                                   headers={"Host": host, "Origin": "http://" + host,
                                            "Sec-Fetch-Site": "same-origin"})
                if served:
                    self.assertEqual(resp.json()["code"], 0, resp)
                    continue
                self.assertEqual(resp.json(), FOREIGN_HOST)
                self.assertEqual(resp.headers.get_all("Set-Cookie"), [])
                self.assertEqual(self.uploads(), before, "the body was read")
                self.assertEqual(self.sessions(), sessions)
        # The first password of an unconfigured router cannot be set through such a name.
        self.assertEqual(self.r.api("/router/initpwd", {"newpwd": "rebound123"}, cookies=False,
                                    headers={"Host": "rebound.example"}), FOREIGN_HOST)
        # A new host name counts at once; the old one no longer does.
        self.r.uci("set", "system.@system[0].hostname=gate")
        self.r.uci("commit", "system")
        self.assertEqual(self.r.api("/router/hello", headers={"Host": "gate.lan"})["code"], 0)
        self.assertEqual(self.r.api("/router/hello", headers={"Host": "openwrt.lan"}), FOREIGN_HOST)

    def test_login_exception_paths_are_refused_too_and_get_no_cookie(self):
        cross = {"Sec-Fetch-Site": "cross-site", "Origin": "http://localhost:9"}
        for path, data in (("/api/router/login", {"pwd": "admin1234"}),
                           ("/api/router/initpwd", {"newpwd": "other12345"}),
                           ("/api/router/hello", None), ("/api/router/language/get", None)):
            with self.subTest(path):
                for cookies in (None, "lang=en"):
                    resp = self.r.post(path, data=data, headers=cross, cookies=cookies)
                    self.assertEqual(resp.json(), REFUSED)
                    self.assertEqual(resp.headers.get_all("Set-Cookie"), [])
        rc, out, _ = self.r.uci("get", "tqconfig.general.password")
        self.assertEqual(rc, 0)
        self.assertEqual(len(out.strip()), 64)
        # The administrator's own session is still logged in.
        self.assertEqual(self.r.get("/api/router/laninfo").json()["code"], 0)

    def test_every_json_answer_is_neither_cached_nor_sniffed(self):
        cases = [
            ("handler answer", lambda: self.r.get("/api/router/laninfo")),
            ("no such path", lambda: self.r.get("/api/no/such/path")),
            ("gate refusal", lambda: self.r.get("/api/router/laninfo", cookies=None)),
            ("no cookie on login", lambda: self.r.post("/api/router/login", {"pwd": "x"},
                                                       cookies=None)),
            ("cross-site refusal", lambda: self.r.get("/api/router/laninfo",
                                                      headers={"Sec-Fetch-Site": "cross-site"})),
        ]
        for what, send in cases:
            with self.subTest(what):
                resp = send()
                self.assertEqual(resp.headers.get("Content-Type"), "application/json")
                self.assertEqual(resp.headers.get_all("Cache-Control"), ["no-store"])
                self.assertEqual(resp.headers.get_all("X-Content-Type-Options"), ["nosniff"])

    def test_the_session_cookie_is_same_site_strict_and_http_only(self):
        resp = self.r.get("/api/router/hello", cookies=None)
        lines = resp.headers.get_all("Set-Cookie")
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], r"^QSESSIONID=[0-9a-f]{18}; path=/; HttpOnly; SameSite=Strict$")


if __name__ == "__main__":
    unittest.main()
