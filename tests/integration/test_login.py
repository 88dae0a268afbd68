"""First password, login, password change, logout and the small endpoints around them."""

import hashlib
import os
import unittest

from harness import Router

SHELLY = "a'b\"c;$(touch $TQ_SYSROOT/pwned)`touch $TQ_SYSROOT/pwned2`|&>\\ *"


def sha(text):
    return hashlib.sha256(text.encode()).hexdigest()


class LoginFlows(unittest.TestCase):
    def setUp(self):
        self.r = Router()
        self.r.__enter__()
        self.addCleanup(self.r.__exit__, None, None, None)

    def call(self, path, data=None, **kw):
        return self.r.api(path, data, **kw)

    def stored_digest(self):
        return self.r.option("tqconfig.general.password", "")

    def passwd_fed(self):
        try:
            return self.r.read("var/log/passwd.digest").split()
        except FileNotFoundError:
            return []

    def test_first_password_is_checked_set_verbatim_for_root_and_logs_the_caller_in(self):
        r = self.r
        hello = r.get("/api/router/hello").json()
        self.assertEqual(list(hello.items())[1:],
                         [("connected", True), ("configured", False), ("code", 0)])

        for pwd, code, msg in [("abcd", -4, "format error"),
                               ("sunshade", -4, "the password cannot use 'sunshade'")]:
            answer = self.call("/router/initpwd", {"newpwd": pwd})
            self.assertEqual(list(answer.items()), [("msg", msg), ("code", code)], pwd)
        self.assertEqual(self.call("/router/initpwd", {}),
                         {"msg": "password missing", "code": -5})
        self.assertEqual(self.stored_digest(), "")
        self.assertEqual(self.passwd_fed(), [])

        answer = self.call("/router/initpwd", {"newpwd": SHELLY})
        self.assertEqual(answer["code"], 0)
        self.assertRegex(answer.get("token", ""), r"^[0-9a-f]{32,}$")
        self.assertEqual(self.stored_digest(), sha(SHELLY))
        # passwd read exactly the password twice, each with a line end; no shell saw it.
        self.assertEqual(self.passwd_fed(), [sha(SHELLY + "\n" + SHELLY + "\n")])
        self.assertIn("passwd root", r.commands())
        self.assertFalse(any("touch" in line for line in r.commands() + r.log().splitlines()))
        self.assertFalse(os.path.exists(r.path("pwned")) or os.path.exists(r.path("pwned2")))

        self.assertEqual(self.call("/router/checkloggedin"), {"logged": True, "code": 0})
        self.assertEqual(r.get("/api/router/hello").json()["configured"], True)
        self.assertEqual(self.call("/router/initpwd", {"newpwd": "another1"}),
                         {"msg": "permission denied", "code": -1})

    def test_login_answers_each_kind_of_wrong_password_and_logs_in_with_the_right_one(self):
        r = self.r
        r.login("secret-1")
        r.post("/api/router/logout")
        r.clear_cookies()
        r.get("/api/router/hello")
        for data, code, msg in [({"pwd": "secret-2"}, -9, "wrong password"),
                                ({"pwd": "secret-1x"}, -9, "wrong password"),
                                ({"pwd": "abc"}, -4, "format error"),
                                ({}, -5, "password missing")]:
            self.assertEqual(self.call("/router/login", data), {"msg": msg, "code": code}, data)
            self.assertEqual(self.call("/router/mac/get")["code"], -1)

        answer = self.call("/router/login", {"pwd": "secret-1"})
        self.assertEqual(answer["code"], 0)
        self.assertIn("token", answer)
        self.assertEqual(self.call("/router/mac/get")["code"], 0)

        self.assertEqual(self.call("/router/logout"), {"code": 0})
        self.assertEqual(self.call("/router/mac/get"), {"code": -1, "msg": "not logged in"})

    def test_password_change_needs_the_old_password_and_keeps_the_session(self):
        r = self.r
        r.login("first-1")
        before = self.stored_digest()
        fed = len(self.passwd_fed())
        for data, code, msg in [({"newpwd": "second-2"}, -5, "old password missing"),
                                ({"oldpwd": "wrong-1", "newpwd": "second-2"}, -9, "old password wrong"),
                                ({"oldpwd": "fir", "newpwd": "second-2"}, -9, "old password wrong"),
                                ({"oldpwd": "first-1"}, -5, "new password missing"),
                                ({"oldpwd": "first-1", "newpwd": "sunshade"}, -4,
                                 "the password cannot use 'sunshade'")]:
            self.assertEqual(self.call("/router/changeadminpwd", data), {"msg": msg, "code": code}, data)
        self.assertEqual(self.stored_digest(), before)
        self.assertEqual(len(self.passwd_fed()), fed)

        self.assertEqual(self.call("/router/changeadminpwd", {"oldpwd": "first-1", "newpwd": SHELLY}),
                         {"code": 0})
        self.assertEqual(self.stored_digest(), sha(SHELLY))
        self.assertEqual(self.passwd_fed()[-1], sha(SHELLY + "\n" + SHELLY + "\n"))
        self.assertEqual(self.call("/router/mac/get")["code"], 0)  # still logged in

        r.post("/api/router/logout")
        self.assertEqual(self.call("/router/login", {"pwd": "first-1"})["code"], -9)
        self.assertEqual(self.call("/router/login", {"pwd": SHELLY})["code"], 0)

    def test_model_hello_and_reboot(self):
        r = self.r
        self.assertEqual(self.call("/router/model"), {"model": "alder", "code": 0})
        r.write("proc/mounts", "rootfs / rootfs rw 0 0\n/dev/root /rom squashfs ro 0 0\n")
        self.assertEqual(r.get("/api/router/hello").json()["init"], False)
        r.write("proc/mounts", "/dev/root /rom squashfs ro 0 0\n/dev/mtdblock6 /overlay jffs2 rw 0 0\n"
                               "overlayfs:/overlay / overlay rw 0 0\n")
        self.assertEqual(r.get("/api/router/hello").json()["init"], True)

        r.login()
        r.clear_commands()
        self.assertEqual(self.call("/router/reboot"), {"code": 0})
        self.assertNotIn("reboot", r.commands())  # answered before the restart begins
        r.wait_command(r"^reboot$")


if __name__ == "__main__":
    unittest.main()
