"""The simulated router itself: lighttpd and api run together, stubs log and answer."""

import hashlib
import os
import pwd
import re
import signal
import stat
import struct
import subprocess
import time
import unittest

from harness import REPO, STUBS, LocalServer, Router, is_api_process, showmacs


class SimulatedRouter(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.r = Router(model="birch").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.r.__exit__(None, None, None)

    def stub(self, *argv, input=None):
        return self.r.run([os.path.join(STUBS, argv[0]), *argv[1:]], input=input)

    def test_lighttpd_answers_an_api_path_with_json_from_api(self):
        for path in ("/api/router/hello", "/api/no/such/path?x=1"):
            resp = self.r.get(path, cookies=False)
            self.assertEqual(resp.status, 200, resp)
            self.assertIn("code", resp.json(), resp)

    def test_the_root_carries_the_chosen_model_and_stock_configuration(self):
        self.assertIn("model=birch\n", self.r.read("etc/tq/factory"))
        rc, out, _ = self.stub("iwinfo", "wlan0", "info")
        self.assertEqual((rc, out), (0, self.r.read("sim/answers/iwinfo/wlan0_info")))
        self.assertEqual(os.listdir(self.r.path("usr/lib/tq")), [])

    def test_a_stub_logs_its_argument_vector_and_answers_from_the_root(self):
        self.r.clear_commands()
        self.r.set_answer("iwinfo", "scan A\n", args=["wlan0", "scan"])
        self.r.set_answer("iwinfo", "first-arg answer\n", args=["wlan7"])
        self.r.set_answer("brctl", "", args="showmacs br-lan", rc=3, stderr="boom\n")
        self.r.set_answer("ifstatus", "by path\n", args=["/tmp/x y"])
        cases = [
            (("iwinfo", "wlan0", "scan"), 0, "scan A\n", ""),
            (("iwinfo", "wlan7", "txpowerlist"), 0, "first-arg answer\n", ""),
            (("iwinfo", "wlan9", "info"), 1, "", "No such wireless device: wlan9\n"),
            (("brctl", "showmacs", "br-lan"), 3, "", "boom\n"),
            (("ifstatus", "/tmp/x y"), 0, "by path\n", ""),
            (("wifi",), 0, "", ""),
        ]
        for argv, rc, out, err in cases:
            with self.subTest(argv=argv):
                self.assertEqual(self.stub(*argv), (rc, out, err))
        self.assertEqual(self.r.commands(), [" ".join(argv) for argv, *_ in cases])

    def test_root_programs_and_init_scripts_log_under_their_own_name(self):
        self.r.clear_commands()
        for rel, args in (("etc/init.d/network", ["restart"]),
                          ("usr/bin/one_click_upgrade", ["http://h/f w.bin", "-n"]),
                          ("usr/share/servant/sendcommand.sh", ["others", "UPGRADE_FIRMWARE_KEEP"])):
            self.assertEqual(self.r.run([self.r.path(rel), *args])[0], 0)
        self.assertEqual(self.r.commands(), ["network restart", "one_click_upgrade http://h/f w.bin -n",
                                             "sendcommand.sh others UPGRADE_FIRMWARE_KEEP"])

    def test_passwd_keeps_only_a_digest_of_what_it_was_fed(self):
        self.r.clear_commands()
        secret = "s3cr'et $(x)\n"
        self.stub("passwd", "root", input=secret + secret)
        digest = hashlib.sha256((secret + secret).encode()).hexdigest()
        self.assertEqual(self.r.read("var/log/passwd.digest").splitlines()[-1], digest)
        self.assertEqual(self.r.commands(), ["passwd root"])
        for rel in ("var/log/tq-commands.log", "var/log/passwd.digest"):
            self.assertNotIn("s3cr", self.r.read(rel))

    def test_stubs_change_the_sysfs_files_as_the_real_commands_do(self):
        stp = "sim/answers/brctl/showstp_br-lan"
        self.assertEqual(self.stub("brctl", "setageing", "br-lan", "180")[0], 0)
        self.assertEqual(self.r.read("sys/class/net/br-lan/bridge/ageing_time"), "18000\n")
        with open(os.path.join(REPO, "sim", "root-template", stp)) as f:
            self.assertEqual(self.r.read(stp),
                             f.read().replace(" ageing time\t\t 300.00", " ageing time\t\t 180.00"))
        # A reload makes the radios' interfaces anew: new indexes above every other one.
        def indexes():
            return {n: int(self.r.read("sys/class/net/%s/ifindex" % n)) for n in ("wlan0", "wlan1", "br-lan")}
        before = indexes()
        self.assertEqual(self.stub("wifi", "reload")[0], 0)
        after = indexes()
        self.assertEqual(after["br-lan"], before["br-lan"])
        last = max(before.values())
        self.assertEqual(sorted([after["wlan0"], after["wlan1"]]), [last + 1, last + 2])
        self.stub("wifi", "status")
        self.assertEqual(indexes(), after)

    def test_a_stub_without_a_simulated_root_does_nothing(self):
        env = dict(os.environ)
        env.pop("TQ_SYSROOT", None)
        for tool in ("reboot", "ip", "passwd", "wget"):
            res = subprocess.run([os.path.join(STUBS, tool), "x"], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True)
            self.assertEqual(res.returncode, 127, tool)

    def test_wget_fetches_local_urls_for_real_and_answers_the_others(self):
        with LocalServer(lambda path: "page at " + path) as server:
            url = server.url("/list.txt")
            rc, _, _ = self.stub("wget", "-q", "-T", "3", url, "-O", "/tmp/firmware_list")
            self.assertEqual(rc, 0)
            self.assertEqual(self.r.read("tmp/firmware_list"), "page at /list.txt")
        remote = ["-T", "3", "-t", "1", "https://fw.example.com/list.txt", "-O", "/tmp/release"]
        self.assertEqual(self.stub("wget", *remote)[0], 1)
        # A local-looking user part does not make the host local.
        self.assertEqual(self.stub("wget", "-q", "-T", "3", "-t", "1",
                                   "http://127.0.0.1:1@fw.example.com/x", "-O", "-")[0], 1)
        self.r.set_answer("wget", "", args=remote, body="4.3-1100\tfw.bin\n")
        self.assertEqual(self.stub("wget", *remote)[0], 0)
        self.assertEqual(self.r.read("tmp/release"), "4.3-1100\tfw.bin\n")


def fdb_rows(data):
    """Rows (port, mac, local, ageing seconds) of a bridge's sysfs "brforward" file."""
    rows = []
    for at in range(0, len(data) - 15, 16):
        mac, port, local, timer, port_hi, _, _ = struct.unpack("=6sBBIBBH", data[at:at + 16])
        rows.append((port | port_hi << 8, ":".join("%02x" % b for b in mac), bool(local), timer / 100))
    return rows


class TemplateSysfs(unittest.TestCase):
    """The template's sysfs files state what its canned tool outputs state."""

    def template(self, rel):
        with open(os.path.join(REPO, "sim", "root-template", rel), "rb") as f:
            return f.read()

    def test_bridge_files_agree_with_brctl(self):
        net = "sys/class/net/br-lan/"
        answer = self.template("sim/answers/brctl/showmacs_br-lan").decode()
        self.assertEqual(showmacs(fdb_rows(self.template(net + "brforward"))), answer)
        stp = self.template("sim/answers/brctl/showstp_br-lan").decode()
        ports = os.listdir(os.path.join(REPO, "sim", "root-template", net, "brif"))
        shown = re.findall(r"^(\S+) \((\d+)\)$", stp, re.M)
        self.assertEqual(sorted(shown), sorted(
            (p, str(int(self.template(net + "brif/%s/port_no" % p), 0))) for p in ports))
        ageing = int(self.template(net + "bridge/ageing_time"))
        self.assertIn(" ageing time\t\t%4d.%02d\n" % (ageing // 100, ageing % 100), stp)

    def test_radio_interfaces_agree_with_iw_dev(self):
        listed = {}
        phy = None
        for line in self.template("sim/answers/iw/dev").decode().splitlines():
            m = re.match(r"phy#(\d+)$", line) or re.match(r"\tInterface (\S+)$", line) or \
                re.match(r"\t\tifindex (\d+)$", line)
            if not m:
                continue
            if line.startswith("phy#"):
                phy = int(m.group(1))
            elif "Interface" in line:
                name = m.group(1)
            else:
                listed[name] = (phy, int(m.group(1)))
        net = os.path.join(REPO, "sim", "root-template", "sys", "class", "net")
        radios = {}
        for name in os.listdir(net):
            if os.path.isdir(os.path.join(net, name, "phy80211")):
                radios[name] = (int(self.template("sys/class/net/%s/phy80211/index" % name)),
                                int(self.template("sys/class/net/%s/ifindex" % name)))
        # The station interface of the canned output is not made: the template's is disabled.
        self.assertEqual(radios, {n: v for n, v in listed.items() if n != "wlan-sta"})


class ApiUnderItsService(unittest.TestCase):
    """api runs as the device runs it: its own service starts it through spawn-fcgi on the
    socket that lighttpd connects to, which belongs to lighttpd's user."""

    def test_api_listens_on_the_snippets_socket_with_the_settings(self):
        with Router(env={"TQ_PUBLIC_IP_URL1": "http://127.0.0.1:9/ip", "OTHER_SETTING": "x"}) as r:
            self.assertEqual(r.get("/api/router/hello").status, 200)
            api = _api_of(r)
            lighttpd = r.read("var/run/lighttpd.pid").strip()
            self.assertNotEqual(_ppid(api), lighttpd, "lighttpd does not start api")
            socket = r.path("var/run/api.sock")
            self.assertIn('"socket" => "%s"' % socket, r.read("var/run/lighttpd.conf"))
            self.assertNotIn("bin-path", r.read("var/run/lighttpd.conf"))
            self.assertEqual(_listening_socket(api), socket)
            with open("/proc/%s/environ" % api, "rb") as f:
                env = dict(kv.split("=", 1) for kv in f.read().decode().split("\0") if "=" in kv)
            self.assertEqual(env["TQ_SYSROOT"], r.root)
            self.assertEqual(env["PATH"].split(":")[0], STUBS)
            self.assertEqual(env["TQ_PUBLIC_IP_URL1"], "http://127.0.0.1:9/ip")
            for name in ("OTHER_SETTING", "TQ_BUILD_DIR", "TQ_NO_BUILD", "HOME"):
                self.assertNotIn(name, env)

    @unittest.skipUnless(os.geteuid() == 0, "lighttpd drops to another user only when started as root")
    def test_lighttpd_as_an_unprivileged_user_reaches_api_running_as_root(self):
        with Router(http_user="nobody", setup=lambda r: os.chmod(r.root, 0o755)) as r:
            r.login()
            self.assertEqual(r.api("/router/checkloggedin")["code"], 0)
            self.assertTrue(r.option("tqconfig.general.password"), "api committed as root")
            nobody = pwd.getpwnam("nobody").pw_uid
            self.assertEqual(_uid(r.read("var/run/lighttpd.pid").strip()), nobody)
            self.assertEqual(_uid(_api_of(r)), 0)
            st = os.stat(r.path("var/run/api.sock"))
            self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (nobody, 0o600))

    def test_an_api_that_ends_is_started_again_by_its_service(self):
        with Router() as r:
            self.assertEqual(r.get("/api/router/hello").status, 200)
            first = _api_of(r)
            os.kill(int(first), signal.SIGKILL)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                again = _api_of(r, missing=None)
                if again and again != first and r.get("/api/router/hello").status == 200:
                    break
                time.sleep(0.2)
            else:
                self.fail("api was not started again:\n" + r.log())
            self.assertIn("instance ended", r.log())


def _api_of(r, missing=AssertionError):
    """The pid (text) of the api process serving this router."""
    mark = ("TQ_SYSROOT=" + r.root).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0") and is_api_process(pid):
                    return pid
        except OSError:
            pass
    if missing is AssertionError:
        raise AssertionError("no api process on " + r.root)
    return missing


def _listening_socket(pid):
    """The path the process's descriptor 0 listens on, from /proc/net/unix."""
    inode = os.readlink("/proc/%s/fd/0" % pid)
    assert inode.startswith("socket:["), inode
    inode = inode[len("socket:["):-1]
    with open("/proc/net/unix") as f:
        for line in f.read().splitlines()[1:]:
            fields = line.split()
            if fields[6] == inode and len(fields) > 7:
                return fields[7]
    return None


def _uid(pid):
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith("Uid:"):
                return int(line.split()[1])
    return None


def _ppid(pid):
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[1]
    except OSError:
        return None


class StartAndStop(unittest.TestCase):
    def test_ctrl_c_or_ending_the_group_stops_lighttpd_api_and_their_commands(self):
        with Router() as r:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(signal=sig):
                    self.assertEqual(r.get("/api/router/model").status, 200)
                    lighttpd = int(r.read("var/run/lighttpd.pid"))
                    # a background command that left the process group, as fork_exec2 jobs may
                    env = dict(os.environ, TQ_SYSROOT=r.root)
                    job = subprocess.Popen(["sleep", "300"], env=env, start_new_session=True)
                    os.killpg(r.proc.pid, sig)
                    # Generous limits: a busy machine stretches every step of the stop.
                    self.assertEqual(r.proc.wait(60), 0, r.log())
                    self.assertEqual(job.wait(60), -signal.SIGTERM)
                    _wait_until(lambda: not os.path.exists("/proc/%d" % lighttpd), "lighttpd ended")
                    _wait_until(lambda: _processes_of(r.root) == [],
                                lambda: "processes left: %s" % _processes_of(r.root))
                    r.start()


def _wait_until(condition, what, limit=60):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(what() if callable(what) else what)
        time.sleep(0.05)


def _processes_of(root):
    mark = ("TQ_SYSROOT=" + root).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


if __name__ == "__main__":
    unittest.main()
