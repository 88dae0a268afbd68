"""The OpenWrt package: its install recipes, run with the install macros as plain commands
into a staging root (scripts/check-openwrt stage), make a router that works; the simulated
router runs from what was staged, so a file the package forgets or puts in the wrong place
fails here."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD_DIR, EMULATED, REPO, Router

CHECK = os.path.join(REPO, "scripts", "check-openwrt")


def check(*args, env=None):
    return subprocess.run([CHECK, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=dict(os.environ, **(env or {})))


def sanitizer_build():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return "TQ_SANITIZE:BOOL=ON\n" in f.read()


def uci_library_dir():
    for d in (os.path.join(BUILD_DIR, "platform", "uci"), os.path.join(BUILD_DIR, "libuci", "lib")):
        if os.path.isdir(d) and any(n.endswith("uci.so") for n in os.listdir(d)):
            return d
    raise AssertionError("no UCI library in " + BUILD_DIR)


# A staged root runs the package's programs as they are: a cross build's cannot run here.
@unittest.skipIf(EMULATED, "the staged programs of a cross build need the device")
class StagedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tqstage-")
        cls.stage = os.path.join(cls.work, "root")
        res = check("stage", BUILD_DIR, cls.stage)
        if res.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("staging failed:\n" + res.stdout + res.stderr)
        cls.r = Router(staged=cls.stage).__enter__()
        try:
            cls.r.login()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.r.__exit__(None, None, None)
        shutil.rmtree(cls.work, ignore_errors=True)

    def staged(self, path):
        return os.path.join(self.stage, path.lstrip("/"))

    def test_api_runs_from_the_staged_files_under_the_staged_service(self):
        r = self.r
        api = None
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink("/proc/%s/exe" % pid) == self.staged("/usr/sbin/api"):
                    api = pid
            except OSError:
                pass
        self.assertIsNotNone(api, "no api from " + self.stage)
        with open("/proc/%s/maps" % api) as f:
            maps = f.read()
        # The FastCGI library too: the feed's own package, built from the upstream archive
        # with its patches.
        for lib in ("libtqutil.so", "libtqwificore.so", "libfcgi.so.0"):
            self.assertIn(self.staged("/usr/lib/" + lib), maps)
        with open(self.staged("/etc/lighttpd/conf.d/50-tqapi.conf")) as f:
            snippet = f.read()
        self.assertIn(snippet.replace('"/var/run/', '"%s/var/run/' % r.root), r.read("var/run/lighttpd.conf"))
        with open(self.staged("/www/index.html"), "rb") as f:
            self.assertEqual(r.get("/").body, f.read(), "the web interface as the package installs it")
        self.assertEqual(r.api("/router/checkloggedin")["code"], 0)

    def test_the_shipped_configuration_takes_what_the_endpoints_write(self):
        r = self.r
        for name in ("tq_firewall", "ssids"):  # as shipped: nothing wrote them yet
            with open(self.staged("/etc/config/" + name)) as f:
                self.assertEqual(r.read("etc/config/" + name), f.read(), name)
        self.assertTrue(r.option("tqconfig.general.password"), "the login's password is in tqconfig")
        self.assertEqual(r.api("/client/block", {"mac": "02:11:22:33:44:a1", "disable": "true"}),
                         {"status": True, "code": 0})
        self.assertEqual(r.option("tq_firewall.@access[0].name"), "mac_block")
        self.assertEqual(r.get("/api/repeater/manager/list").json(), {"wifis": [], "code": 0})

    def test_the_firewall_include_the_package_registers_starts_the_staged_aclboot(self):
        r = self.r
        rc, _, err = r.run(["sh", self.staged("/etc/uci-defaults/90-aclboot")])
        self.assertEqual(rc, 0, err)
        include = r.option("firewall.tq_aclboot.path")
        self.assertEqual(include, "/usr/share/tqapi/firewall.include")
        self.assertTrue(os.access(self.staged(include), os.X_OK))
        with open(self.staged(include)) as f:
            self.assertIn("/usr/sbin/aclboot", f.read())
        # Every program and library of the package finds what it links in the staged
        # /usr/lib (the UCI library is the device's own, here the build's).
        env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1",
                   LD_LIBRARY_PATH=self.staged("/usr/lib") + ":" + uci_library_dir())
        for program in ("/usr/sbin/aclboot", "/usr/sbin/api"):
            out = subprocess.run([self.staged(program)], env=env, capture_output=True, text=True).stdout
            self.assertNotIn("not found", out, program)
            self.assertIn(self.staged("/usr/lib/libtqutil.so"), out, program)

    def test_a_plugin_built_against_the_dev_package_loads(self):
        plugin = os.path.join(self.work, "tqdev.so")
        res = subprocess.run(
            ["cc", "-shared", "-fPIC", "-fvisibility=hidden", "-DTQ_PLUGIN_B",
             "-I" + self.staged("/usr/include/tq"), os.path.join(REPO, "tests", "plugins", "test_plugin.c"),
             "-o", plugin, "-ljson-c"], capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.r.install_plugin(plugin)
        st = os.stat(self.r.path("usr/lib/tq"))
        os.utime(self.r.path("usr/lib/tq"), (st.st_atime, st.st_mtime + 5))
        self.assertEqual(self.r.get("/api/test/b").json(), {"from": "b", "code": 0})


@unittest.skipIf(EMULATED, "the install recipes are checked against the host builds")
class PackageChecks(unittest.TestCase):
    """The checks catch the faults they are there for (a small feed of broken Makefiles)."""

    FEED = os.path.join(REPO, "tests", "package", "broken-feed")

    def test_an_unknown_depends_name_and_a_conffile_never_installed_fail(self):
        env = {"TQ_OPENWRT_FEED": self.FEED}
        names = check("names", env=env)
        self.assertNotEqual(names.returncode, 0)
        self.assertIn('"fcgi"', names.stderr)
        self.assertNotIn('"libstdcpp"', names.stderr)
        with tempfile.TemporaryDirectory() as work:
            stage = check("stage", BUILD_DIR, os.path.join(work, "root"), env=env)
        self.assertNotEqual(stage.returncode, 0)
        self.assertIn("conffile /etc/config/forgotten is not installed", stage.stderr)
        self.assertIn("/etc/config/unlisted is installed but no conffile", stage.stderr)

    def test_the_package_here_passes(self):
        names = check("names")
        self.assertEqual(names.returncode, 0, names.stderr)

    def broken_copy(self, work, edits):
        """A copy of the feed with each (Makefile, old, new) replacement made."""
        feed = os.path.join(work, "feed")
        shutil.copytree(os.path.join(REPO, "openwrt"), feed)
        for makefile, old, new in edits:
            path = os.path.join(feed, makefile)
            with open(path) as f:
                text = f.read()
            self.assertIn(old, text, makefile)
            with open(path, "w") as f:
                f.write(text.replace(old, new))
        return {"TQ_OPENWRT_FEED": feed}

    def test_a_library_that_no_dependency_provides_fails_as_in_openwrts_build(self):
        with tempfile.TemporaryDirectory() as work:
            env = self.broken_copy(work, [
                ("tqapi/Makefile", "+libtqutil +libtqwificore +libjson-c +libfcgi +libuci",
                 "+libtqutil +libtqwificore +libjson-c +libuci"),
                ("tqapi/Makefile", "DEPENDS:=+libtqutil +libjson-c\n", "DEPENDS:=+libjson-c\n"),
                ("tqapi/Makefile", "+libtqutil +libtqwificore", "+fcgi +libtqutil +libtqwificore")])
            names = check("names", env=env)
            stage = check("stage", BUILD_DIR, os.path.join(work, "root"), env=env)
        self.assertNotEqual(names.returncode, 0)
        self.assertIn('DEPENDS names "fcgi"', names.stderr)
        if sanitizer_build():  # linked with the sanitizers' runtimes, which no package carries
            self.assertIn("the missing-dependency check skipped", stage.stderr)
            return
        self.assertNotEqual(stage.returncode, 0)
        self.assertIn("Package tqapi is missing dependencies for the following libraries: libfcgi.so.0",
                      stage.stderr)
        self.assertIn("Package libtqwificore is missing dependencies for the following libraries: "
                      "libtqutil.so", stage.stderr)
        self.assertNotIn("Package libaccessctl", stage.stderr)

    def test_an_archive_that_is_not_the_one_pkg_hash_names_is_refused(self):
        with tempfile.TemporaryDirectory() as work:
            env = self.broken_copy(work, [("libfcgi/Makefile", "PKG_HASH:=1fe8", "PKG_HASH:=0fe8")])
            stage = check("stage", BUILD_DIR, os.path.join(work, "root"), env=env)
        self.assertNotEqual(stage.returncode, 0)
        self.assertIn("fcgi2-2.4.2.tar.gz: its sha256 is not PKG_HASH", stage.stderr)


if __name__ == "__main__":
    unittest.main()
