"""Firmware: catalogue and online check, local upload/verify/flash, online download,
one-click upgrade and the automatic-update daemon, against a local firmware server."""

import os
import re
import subprocess
import sys
import time
import unittest

from fwserver import FirmwareServer, md5
from harness import Router

IMAGE = bytes(range(256)) * (3 * 4096)  # 3 MiB
V1 = "/firmware/alder/v1"
TESTING = "/firmware/alder/testing"


def list_line(version, name, data, size=None):
    return "%s\t%s\t%s\t%d\n" % (version, name, md5(data), len(data) if size is None else size)


def holder(root, *args):
    """A process under this root that sleeps with args on its command line."""
    return subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)", *args],
                            env=dict(os.environ, TQ_SYSROOT=root))


def process_pids(root, keep):
    """Live processes started under this root for which keep(comm, argv) holds."""
    mark = ("TQ_SYSROOT=" + root).encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/comm" % pid) as f:
                comm = f.read().strip()
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if argv and keep(comm, argv):
            found.append(int(pid))
    return sorted(found)


class FirmwareCase(unittest.TestCase):
    """One firmware server and one logged-in router (model alder) for the class."""

    model = "alder"

    @classmethod
    def setUpClass(cls):
        cls.srv = FirmwareServer()
        cls.r = Router(model=cls.model, env={"TQ_FIRMWARE_SERVER_BASE": cls.srv.base})
        try:
            cls.r.__enter__()
            cls.r.login()
        except BaseException:
            cls.r.close()
            cls.srv.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.r.close()
        cls.srv.close()

    def setUp(self):
        for rel in ("tmp/firmware_list", "tmp/firmware.img", "tmp/firmware.img.tmp",
                    "tmp/firmware_release_note"):
            try:
                os.unlink(self.r.path(rel))
            except FileNotFoundError:
                pass
        self.srv.asked.clear()
        self.r.clear_commands()

    def api(self, path, data=None, method="get", **kw):
        if method == "get":
            return self.r.get("/api" + path, params=data, **kw).json()
        return self.r.post("/api" + path, data, **kw).json()


class Catalogue(FirmwareCase):
    def test_online_check_compares_the_installed_version_with_the_first_listed(self):
        cases = [  # installed, listed first line, has_new
            ("3.1-20", list_line("3.1-21", "a.bin", b"a"), True),
            ("3.1-20", list_line("3.2", "a.bin", b"a"), True),
            ("3.1-20", list_line("3.0-99", "a.bin", b"a"), False),
            ("3.1-20", list_line("3.1-20", "a.bin", b"a"), False),
            ("3.1", list_line("3.1-5", "a.bin", b"a"), True),
            # No "-" before the tab: the listed second part is 0.
            ("3.1-20", list_line("3.1", "a-1.bin", b"a"), False),
            ("3.0-1", list_line("3.1", "a-1.bin", b"a"), True),
        ]
        for installed, first, has_new in cases:
            with self.subTest(installed=installed, listed=first):
                self.r.write("etc/tqversion", installed + "\n")
                self.srv.publish(V1, first + list_line("1.0-1", "old.bin", b"o"), release_note="What is new")
                got = self.api("/firmware/onlinecheck")
                self.assertEqual(list(got), ["tqversion", "version_new", "has_new", "release_note", "code"])
                self.assertEqual(got["tqversion"], installed)
                self.assertEqual(got["version_new"], first)  # the whole line, line end included
                self.assertIs(got["has_new"], has_new)
                self.assertEqual(got["release_note"], "What is new")
                self.assertEqual(self.srv.asked, [V1 + "/list.txt", V1 + "/ReleaseNote"])
                self.srv.asked.clear()

    def test_info_compares_numbers_then_rests(self):
        self.r.write("etc/tqversion", "3.1-20\n")
        self.srv.publish(V1, list_line("3.1-21", "a.bin", b"a"))
        # Without a list: empty latest release, and the list is fetched for the next call.
        self.assertEqual(self.api("/firmware/info"),
                         {"CurrentVersion": "3.1-20", "LatestRelease": "", "HasNewUpdate": False, "code": 0})
        self.assertEqual(self.srv.asked, [V1 + "/list.txt"])
        self.assertEqual(self.api("/firmware/info")["LatestRelease"], "3.1-21")
        cases = [("3.1-20", "3.1-21", True), ("3.1", "3.1", False), ("3.1a", "3.1b", True),
                 ("3.2", "3.1-99", False), ("3.1b", "3.1a", False)]
        for current, latest, has_new in cases:
            with self.subTest(current=current, latest=latest):
                self.r.write("etc/tqversion", current + "\n")
                self.r.write("tmp/firmware_list", list_line(latest, "a.bin", b"a"))
                got = self.api("/firmware/info")
                self.assertEqual((got["CurrentVersion"], got["LatestRelease"], got["HasNewUpdate"]),
                                 (current, latest, has_new))

    def test_testing_channel_replaces_the_directory_until_switched_off(self):
        self.r.write("etc/tqversion", "3.1-20\n")
        self.srv.publish(V1, list_line("3.1-21", "a.bin", b"a"))
        self.srv.publish(TESTING, list_line("3.1-30", "t.bin", b"t"))
        self.assertEqual(self.api("/firmware/debug", {"enable": "true"}, "post"), {"code": 0})
        self.assertEqual(self.r.uci("get", "tqconfig.autoupdate.firmware_path")[1].strip(),
                         self.srv.base + TESTING)
        self.assertTrue(self.api("/firmware/onlinecheck")["version_new"].startswith("3.1-30\t"))
        self.assertEqual(self.api("/firmware/debug", {"enable": "false"}, "post"), {"code": 0})
        self.assertNotEqual(self.r.uci("get", "tqconfig.autoupdate.firmware_path")[0], 0)
        self.assertTrue(self.api("/firmware/onlinecheck")["version_new"].startswith("3.1-21\t"))

    def test_a_firmware_path_that_is_not_a_plain_url_is_not_used(self):
        self.r.write("etc/tqversion", "3.1-20\n")
        self.srv.publish(V1, list_line("3.1-21", "a.bin", b"a"))
        try:
            for path in ["%s%s/x$(touch${IFS}pwned)" % (self.srv.base, TESTING),
                         "%s%s/'a b'" % (self.srv.base, TESTING), "ftp://127.0.0.1/x"]:
                with self.subTest(path=path):
                    self.r.uci("set", "tqconfig.autoupdate.firmware_path=" + path)
                    self.r.uci("commit", "tqconfig")
                    self.srv.asked.clear()
                    self.assertTrue(self.api("/firmware/onlinecheck")["version_new"].startswith("3.1-21"))
                    self.assertEqual(self.srv.asked[0], V1 + "/list.txt")
            self.assertFalse(os.path.exists(self.r.path("pwned")))
        finally:
            self.r.uci("delete", "tqconfig.autoupdate.firmware_path")
            self.r.uci("commit", "tqconfig")


class Directories(unittest.TestCase):
    def test_older_models_use_v1_in_any_case_others_release(self):
        srv = FirmwareServer()
        try:
            for model, directory in [("LINDEN", "/firmware/LINDEN/v1"), ("maple", "/firmware/maple/release")]:
                with self.subTest(model=model), \
                        Router(model=model, env={"TQ_FIRMWARE_SERVER_BASE": srv.base}) as r:
                    r.login()
                    srv.asked.clear()
                    got = r.get("/api/firmware/onlinecheck").json()
                    self.assertEqual(srv.asked[0], directory + "/list.txt")
                    self.assertEqual((got["version_new"], got["has_new"]), ("unavailable", False))
        finally:
            srv.close()

    def test_an_unreachable_server_leaves_nothing_new(self):
        srv = FirmwareServer()
        base = srv.base
        srv.close()  # nothing listens there any more
        with Router(env={"TQ_FIRMWARE_SERVER_BASE": base}) as r:
            r.login()
            self.assertEqual(r.get("/api/firmware/onlinecheck").json(),
                             {"tqversion": "4.2-1024", "version_new": "unavailable", "has_new": False, "code": 0})
            self.assertEqual(r.get("/api/firmware/info").json(),
                             {"CurrentVersion": "4.2-1024", "LatestRelease": "", "HasNewUpdate": False, "code": 0})
            self.assertEqual(r.get("/api/firmware/download").json(),
                             {"tqversion": "4.2-1024", "version_new": "unavailable", "has_new": False,
                              "msg": "new firmware not available", "code": -99})


class ManualFlash(FirmwareCase):
    def upload(self, data=IMAGE, **kw):
        return self.r.post("/api/firmware/upload", files={"file": ("C:\\fw\\fw.bin", data)}, **kw).json()

    def test_prepare_then_upload_places_the_image(self):
        self.r.write("tmp/firmware.img", b"old")
        self.r.write("tmp/q_left", b"left over")
        self.assertEqual(self.api("/firmware/prepareupgrade"), {"code": 0})
        self.assertFalse(os.path.exists(self.r.path("tmp/firmware.img")))
        self.assertFalse(os.path.exists(self.r.path("tmp/q_left")))
        self.assertEqual(self.upload(), {"code": 0})
        self.assertEqual(self.r.read_bytes("tmp/firmware.img"), IMAGE)
        self.assertEqual([f for f in os.listdir(self.r.path("tmp")) if f.startswith("q_")], [])

    def test_a_savepath_the_decoder_did_not_make_never_counts(self):
        forged = {"file.savepath": "/tmp/q_forged"}
        cases = [
            ("query string", lambda: self.r.get("/api/firmware/upload", params=forged)),
            ("url-encoded field", lambda: self.r.post("/api/firmware/upload", forged)),
            ("cookie", lambda: self.r.post("/api/firmware/upload", headers=[
                ("Cookie", "QSESSIONID=%s; file.savepath=/tmp/q_forged" % self.r.cookies["QSESSIONID"])])),
            ("plain multipart field", lambda: self.r.post("/api/firmware/upload", data=forged,
                                                          files={"other": ("x.bin", b"x")})),
            ("query string beside a real upload",
             lambda: self.r.post("/api/firmware/upload", params=forged, files={"file": ("fw.bin", b"real")})),
        ]
        for name, send in cases:
            with self.subTest(name):
                self.r.write("tmp/q_forged", b"another request's upload")
                self.assertEqual(send().json(), {"msg": "failed to upload", "code": -10})
                self.assertFalse(os.path.exists(self.r.path("tmp/firmware.img")))
                if "multipart" not in name and "real" not in name:
                    self.assertEqual(self.r.read_bytes("tmp/q_forged"), b"another request's upload")

    def test_an_upload_that_cannot_be_moved_leaves_the_flag_alone(self):
        self.r.restart()  # a fresh api: nothing uploaded yet
        self.r.write("tmp/firmware.img/blocker", b"")  # a directory: the rename fails
        try:
            self.assertEqual(self.upload(), {"msg": "cannot save file", "code": -99})
        finally:
            os.unlink(self.r.path("tmp/firmware.img/blocker"))
            os.rmdir(self.r.path("tmp/firmware.img"))
        self.r.write("tmp/firmware.img", b"not listed")
        self.assertEqual(self.api("/firmware/verify")["code"], -21)

    def test_verify_checks_size_digest_and_platform(self):
        self.r.restart()  # a fresh api: nothing uploaded yet
        self.assertEqual(self.api("/firmware/verify"), {"msg": "firmware file not exist", "code": -7})
        other = IMAGE[::-1]
        self.r.write("tmp/firmware.img", other)
        # No list to look the digest up in: no "version" at all.
        self.srv.publish(V1, "")
        self.assertEqual(self.api("/firmware/verify"),
                         {"file_exist": True, "size_ok": True, "md5": md5(other),
                          "msg": "md5sum checkout failed.", "code": -21})
        self.srv.asked.clear()
        self.srv.publish(V1, list_line("4.3-2000", "fw.bin", IMAGE))
        # Not uploaded (the flag is still 0) and not on the list: refused.
        self.assertEqual(self.api("/firmware/verify"),
                         {"file_exist": True, "size_ok": True, "md5": md5(other), "version": "unknow",
                          "msg": "md5sum checkout failed.", "code": -21})
        self.assertEqual(self.srv.asked, [V1 + "/list.txt"])
        self.r.write("tmp/firmware.img", IMAGE)
        self.assertEqual(self.api("/firmware/verify"),
                         {"file_exist": True, "size_ok": True, "md5": md5(IMAGE), "version": "4.3-2000",
                          "supported": True, "code": 0})
        self.r.set_answer("platform_check_image", "Invalid image type.\n")
        try:
            self.assertEqual(self.api("/firmware/verify"),
                             {"file_exist": True, "size_ok": True, "md5": md5(IMAGE), "version": "4.3-2000",
                              "supported": False, "msg": "firmware not supported", "code": -21})
        finally:
            self.r.set_answer("platform_check_image", "")
        # Uploaded: a digest not on the list goes on to the platform check.
        self.assertEqual(self.upload(other), {"code": 0})
        got = self.api("/firmware/verify")
        self.assertEqual((got["version"], got["supported"], got["code"]), ("unknow", True, 0))

    def test_the_image_must_be_smaller_than_the_flash_partition(self):
        mtd = self.r.read("proc/mtd")
        ubi = 'dev:    size   erasesize  name\nmtd0: 00030000 00010000 "u-boot"\nmtd5: 00001000 00020000 "ubi"\n'
        cases = [  # /proc/mtd, image size, size_ok
            (mtd, 0xfb0000, False), (mtd, 0xfb0000 - 1, True),
            (ubi, 0x1000, False), (ubi, 0xfff, True),
            (mtd, (4 << 30) + 4096, False),  # more than 32 bits of size
            ('dev:    size   erasesize  name\nmtd0: 00030000 00010000 "u-boot"\n', 1, False),
        ]
        try:
            for text, size, ok in cases:
                with self.subTest(mtd=text.splitlines()[-1], size=size):
                    self.r.write("proc/mtd", text)
                    with open(self.r.path("tmp/firmware.img"), "wb") as f:
                        f.truncate(size)  # sparse: no disk for the largest
                    got = self.api("/firmware/verify")
                    self.assertIs(got["size_ok"], ok)
                    if not ok:
                        self.assertEqual(got, {"file_exist": True, "size_ok": False, "msg": "file too large",
                                               "code": -20})
        finally:
            self.r.write("proc/mtd", mtd)

    def test_upgrade_flashes_with_or_without_settings(self):
        cases = [  # input, servant word, sysupgrade option
            ({"keepconfig": "true"}, "UPGRADE_FIRMWARE_RESET", "-c"),
            ({"keepconfig": "false"}, "UPGRADE_FIRMWARE_KEEP", "-n"),
            ({"keepconfig": "false", "partial_reservation": "true"}, "UPGRADE_FIRMWARE_RESET", "-c"),
            ({"keepconfig": "true", "partial_reservation": "false"}, "UPGRADE_FIRMWARE_RESET", "-c"),
        ]
        for data, word, option in cases:
            with self.subTest(data):
                self.r.clear_commands()
                self.assertEqual(self.api("/firmware/upgrade", data, "post"), {"code": 0})
                self.r.wait_command(r"^sysupgrade ")
                # flashleds runs in the background: its line may come at any place.
                self.assertEqual(sorted(self.r.commands()),
                                 sorted(["flashleds", "sendcommand.sh others " + word,
                                         "sysupgrade %s %s/tmp/firmware.img" % (option, self.r.root)]))
        self.r.clear_commands()
        self.assertEqual(self.api("/firmware/upgrade", {"partial_reservation": "true"}, "post"),
                         {"msg": "parameter (keepconfig) missing", "code": -5})
        time.sleep(1.2)
        self.assertEqual(self.r.commands(), [])

    def test_reset_erases_only_when_asked(self):
        self.assertEqual(self.api("/firmware/reset", {}, "post"), {"msg": "missing parameters", "code": -5})
        self.assertEqual(self.api("/firmware/reset", {"revert": "false"}, "post"), {"code": 0})
        time.sleep(1.2)
        self.assertEqual(self.r.commands(), [])
        self.assertEqual(self.api("/firmware/reset", {"revert": "true"}, "post"), {"code": 0})
        self.r.wait_command(r"^reboot$")
        self.assertEqual(sorted(self.r.commands()), ["flashleds", "jffs2reset -y", "reboot"])


class OnlineDownload(FirmwareCase):
    def progress(self):
        return self.api("/firmware/downloadprogress")

    def test_download_with_progress_to_completion(self):
        image = bytes(range(250)) * 4000  # 1000000 bytes
        first = list_line("9.9-1", "fw-9.9.bin", image)
        self.srv.publish(V1, first, {"fw-9.9.bin": image})
        self.srv.pause_at(V1 + "/fw-9.9.bin", 500000)
        # No list yet: the online check runs first and its members stay in the answer.
        got = self.api("/firmware/download")
        self.assertEqual((got["has_new"], got["fml"], got["status"], got["code"]), (True, first, "downloading", 0))
        self.assertTrue(self.srv.paused.wait(10))
        deadline = time.monotonic() + 10
        while os.path.getsize(self.r.path("tmp/firmware.img.tmp")) < 500000 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.progress(), {"downloading": True, "percent": "0.500000", "code": 0})
        self.r.clear_commands()
        self.assertEqual(self.api("/firmware/download"), {"msg": "firmware downloading", "code": 0})
        self.assertEqual([c for c in self.r.commands() if c.startswith("wget")], [])
        self.srv.release()
        deadline = time.monotonic() + 10
        while self.progress().get("downloading") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.progress(), {"downloading": False, "completed": True, "code": 0})
        self.assertEqual(self.r.read_bytes("tmp/firmware.img"), image)
        self.assertEqual(self.srv.asked.count(V1 + "/fw-9.9.bin"), 1)

        # The expected size is back to 0: a matching process then shows 0, not inf or nan.
        self.r.write("tmp/firmware.img.tmp", b"x" * 1000)
        held = holder(self.r.root, self.srv.base + "/firmware/held")
        try:
            self.assertEqual(self.progress(), {"downloading": True, "percent": "0.000000", "code": 0})
        finally:
            held.kill()
            held.wait()

    def test_download_refusals(self):
        self.r.write("etc/tqversion", "4.2-1024\n")
        self.srv.publish(V1, list_line("4.2-1024", "same.bin", b"s"))
        got = self.api("/firmware/download")
        self.assertEqual((got["has_new"], got["msg"], got["code"]), (False, "new firmware not available", -99))
        self.assertNotIn("status", got)
        # A list of fewer than 6 characters names no file.
        self.r.write("tmp/firmware_list", "9.9\n")
        self.srv.asked.clear()
        self.assertEqual(self.api("/firmware/download"), {"fml": "9.9\n", "msg": "command failed", "code": -99})
        self.assertEqual(self.srv.asked, [])  # a list with a first version is used as it is

    def test_a_running_one_click_upgrade_counts_as_downloading(self):
        self.r.write("tmp/firmware_list", list_line("9.9-1", "fw.bin", b"x"))
        held = holder(self.r.root, "one_click_upgrade", self.srv.base + V1 + "/fw.bin")
        try:
            self.assertEqual(self.api("/firmware/download"), {"status": "downloading", "code": 0})
        finally:
            held.kill()
            held.wait()

    def test_one_click_upgrade_hands_over_the_address_and_mode(self):
        self.r.write("etc/tqversion", "4.2-1024\n")
        name = "fw$(touch${IFS}pwned);`id`'x'.bin"
        self.srv.publish(V1, list_line("9.9-1", name, b"x"))
        self.srv.publish(TESTING, list_line("9.9-5", "t.bin", b"t"))
        cases = [  # input, directory, mode
            ({}, V1, "-c"),
            ({"keepconfig": "false"}, V1, "-n"),
            ({"keepconfig": "true", "partial_reservation": "true"}, V1, "partial_reservation"),
            ({"keepconfig": "false", "partial_reservation": "true"}, V1, "partial_reservation"),
            ({"debug": "true", "keepconfig": "false"}, TESTING, "-n"),
            ({}, V1, "-c"),  # without "debug" the testing directory set before is cleared
        ]
        for data, directory, mode in cases:
            with self.subTest(data):
                self.r.clear_commands()
                self.r.write("tmp/firmware.img", b"old")
                got = self.api("/firmware/oneclick/upgrade", data, "post")
                self.assertEqual((got["has_new"], got["code"]), (True, 0))
                self.assertFalse(os.path.exists(self.r.path("tmp/firmware.img")))
                file = name if directory == V1 else "t.bin"
                self.assertEqual(self.r.wait_command(r"^one_click_upgrade "),
                                 "one_click_upgrade %s%s/%s %s" % (self.srv.base, directory, file, mode))
        self.assertFalse(os.path.exists(self.r.path("pwned")))
        self.assertNotEqual(self.r.uci("get", "tqconfig.autoupdate.firmware_path")[0], 0)
        # Nothing newer: -99 with the online check's members and no "msg".
        self.srv.publish(V1, list_line("4.2-1024", "same.bin", b"s"))
        self.r.clear_commands()
        got = self.api("/firmware/oneclick/upgrade", {}, "post")
        self.assertEqual((list(got), got["has_new"], got["code"]),
                         (["tqversion", "version_new", "has_new", "release_note", "code"], False, -99))
        time.sleep(0.3)
        self.assertEqual([c for c in self.r.commands() if c.startswith("one_click")], [])


class AutoUpgrade(FirmwareCase):
    def daemons(self):
        return process_pids(self.r.root, lambda comm, argv: comm == "tqautoupdater")

    def wait_daemons(self, count):
        deadline = time.monotonic() + 5
        while len(self.daemons()) != count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.daemons()

    def test_set_starts_restarts_and_stops_the_daemon(self):
        self.assertEqual(self.api("/firmware/autoupgrade/get"), {"enabled": False, "time": "", "code": 0})
        self.assertEqual(self.api("/firmware/autoupgrade/set", {"time": "03:00"}),
                         {"msg": "parameter (enable) missing", "code": -5})
        # A process that only mentions the name is never stopped.
        bystander = holder(self.r.root, "tqautoupdater")
        try:
            self.assertEqual(self.api("/firmware/autoupgrade/set", {"enable": "true", "time": "03:00"}), {"code": 0})
            first = self.wait_daemons(1)
            self.assertEqual(len(first), 1)
            self.assertEqual(self.api("/firmware/autoupgrade/get"), {"enabled": True, "time": "03:00", "code": 0})
            self.assertEqual(self.api("/firmware/autoupgrade/set", {"enable": "1", "time": "04:30"}), {"code": 0})
            deadline = time.monotonic() + 5
            while self.daemons() in ([], first) and time.monotonic() < deadline:
                time.sleep(0.05)
            second = self.wait_daemons(1)
            self.assertEqual(len(second), 1)
            self.assertNotEqual(second, first)
            self.assertEqual(self.api("/firmware/autoupgrade/set", {"enable": "false", "time": "04:30"}),
                             {"code": 0})
            self.assertEqual(self.wait_daemons(0), [])
            self.assertEqual(self.api("/firmware/autoupgrade/get"), {"enabled": False, "time": "04:30", "code": 0})
            self.assertIsNone(bystander.poll())
            self.assertEqual(self.r.uci("get", "tqconfig.autoupdate.enable")[1].strip(), "0")
        finally:
            bystander.kill()
            bystander.wait()


if __name__ == "__main__":
    unittest.main()
