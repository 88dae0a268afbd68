"""Diagnostics: file download, reachability, public address, USB storage figures."""

import ctypes
import os
import subprocess
import unittest

from harness import LocalServer, Router

AGENT = ("Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.2.3) Gecko/20100401 "
         "Firefox/3.6.3 (.NET CLR 3.5.30729)")


class IpService(LocalServer):
    """A what-is-my-IP page on 127.0.0.1 that shows `address`, or no address when None."""

    def __init__(self, address):
        self.address = address
        super().__init__(lambda path: (200, "<html><body>Your address: %s</body></html>"
                                       % (self.address or "unknown"), "text/html"))


class Download(unittest.TestCase):
    def test_the_web_server_sends_the_named_file(self):
        content = bytes(range(256)) * 64
        with Router() as r:
            r.login()
            r.write("tmp/log.txt", content)
            resp = r.post("/api/router/file/download", {"path": "/tmp/log.txt"})
            self.assertEqual(resp.status, 200)
            self.assertEqual(resp.headers.get("Content-Disposition"), 'attachment; filename="log.txt"')
            self.assertIsNone(resp.headers.get("X-LIGHTTPD-send-file"))
            self.assertEqual(resp.body, content)
            self.assertEqual(r.post("/api/router/file/download").json(), {"code": -99})


class Reachability(unittest.TestCase):
    def setUp(self):
        self.a = IpService("203.0.113.1")
        self.b = IpService("203.0.113.2")
        self.addCleanup(self.a.close)
        self.addCleanup(self.b.close)
        self.url_a = "http://127.0.0.1:%d" % self.a.port
        self.url_b = "http://127.0.0.1:%d/" % self.b.port

    def wget(self, r, tries, url):
        return "wget %s -U %s -O - %s" % (tries, AGENT, url)

    def test_probes_are_cached_while_a_wget_runs_and_report_failure(self):
        def setup(r):
            r.write("sim/wget-passthrough", "")
            r.set_answer("pidof", "99999990\n", args=["wget"])

        env = {"TQ_PUBLIC_IP_URL1": self.url_a, "TQ_PUBLIC_IP_URL2": self.url_b}
        with Router(setup=setup, env=env) as r:
            r.login()

            def ask(path):
                r.clear_commands()
                got = r.get("/api" + path).json()
                return got, [c for c in r.commands() if c.startswith("wget")]

            def wget_running(running):
                r.set_answer("pidof", "99999990\n" if running else "", args=["wget"],
                             rc=0 if running else 1)

            # Before any probe, with a download running: true, and nothing is asked.
            self.assertEqual(ask("/internet/reachable"), ({"reachable": True, "code": 0}, []))

            wget_running(False)
            self.assertEqual(ask("/internet/reachable"),
                             ({"reachable": True, "code": 0}, [self.wget(r, "-t 2 -T 6", self.url_b)]))
            self.assertEqual(ask("/internet/public_ip/get"),
                             ({"serverip": "203.0.113.1", "code": 0}, [self.wget(r, "-t 1 -T 3", self.url_a)]))
            wget_running(True)
            self.assertEqual(ask("/internet/public_ip/get"),
                             ({"serverip": "203.0.113.2", "code": 0}, [self.wget(r, "-t 1 -T 3", self.url_b)]))

            # Both services fail: false, "No Internet", and the answer stays false during a wget.
            self.a.address = self.b.address = None
            wget_running(False)
            self.assertEqual(ask("/internet/reachable"),
                             ({"reachable": False, "code": 0},
                              [self.wget(r, "-t 2 -T 6", self.url_b), self.wget(r, "-t 2 -T 6", self.url_a)]))
            self.assertEqual(ask("/internet/public_ip/get")[0], {"serverip": "No Internet", "code": 0})
            self.a.address = self.b.address = "203.0.113.9"
            wget_running(True)
            self.assertEqual(ask("/internet/reachable"), ({"reachable": False, "code": 0}, []))


CLONE_NEWNS = 0x00020000
TMPFS_MAGIC = 0x01021994
MIB = 1024 * 1024


class Storage(unittest.TestCase):
    """Real file systems: tmpfs mounts in a private mount namespace of this test process."""

    @classmethod
    def setUpClass(cls):
        cls.problem = None
        if os.geteuid() != 0:
            cls.problem = "the storage test needs root to mount file systems in a private namespace"
            return
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0:
            cls.problem = "unshare(CLONE_NEWNS) failed: %s" % os.strerror(ctypes.get_errno())
            return
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)

    def setUp(self):
        if self.problem:
            self.fail(self.problem)

    def mount(self, r, rel, size, used):
        path = r.path(rel)
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", path])
        with open(os.path.join(path, "data"), "wb") as f:
            chunk = b"\0" * MIB
            for _ in range(used // MIB):
                f.write(chunk)

    def test_figures_describe_the_last_usb_or_sd_mount(self):
        with Router() as r:
            r.login()
            self.mount(r, "mnt/sda1", 1024 * MIB, 256 * MIB)
            self.mount(r, "mnt/mmcblk0p1", 64 * MIB, 16 * MIB)
            usb = lambda: r.get("/api/storage/usbdiskinfo").json()

            r.write("etc/mtab", "/dev/root /rom squashfs ro 0 0\ntmpfs /tmp tmpfs rw 0 0\n")
            self.assertEqual(usb(), {"code": 0})

            r.write("etc/mtab", "/dev/root /rom squashfs ro 0 0\n"
                                "/dev/sda1 /mnt/sda1 tmpfs rw 0 0\n"
                                "/dev/sdb1 /mnt/gone vfat rw 0 0\n")
            self.assertEqual(list(usb().items()),
                             [("name", "/dev/sda1"), ("mount", "/mnt/sda1"), ("total", 1024.0),
                              ("used", 256.0), ("used_perc", 0.25), ("free_byte", 768.0),
                              ("type", TMPFS_MAGIC), ("code", 0)])

            r.write("etc/mtab", "/dev/sda1 /mnt/sda1 tmpfs rw 0 0\n"
                                "/dev/mmcblk0p1 /mnt/mmcblk0p1 tmpfs rw 0 0\n"
                                "/dev/sdb1 /mnt/gone vfat rw 0 0\n")
            got = usb()
            self.assertEqual((got["name"], got["mount"], got["total"], got["used"], got["used_perc"]),
                             ("/dev/mmcblk0p1", "/mnt/mmcblk0p1", 64.0, 16.0, 0.25))

            os.unlink(r.path("etc/mtab"))
            self.assertEqual(usb(), {"msg": "no mount table", "code": -1})


if __name__ == "__main__":
    unittest.main()
