"""Plug-in handlers that call the built-ins which let go of the writer lock while they wait
(PPPoE set-up, join, WAN detection, the access-point switch), with a plug-in reload, a second
plug-in request and six readers that repair an option at the moment of the pause: every
request is answered and "/router/hello" answers throughout, round after round."""

import os
import sys
import threading
import time
import unittest

from harness import PLUGIN_DIR, TEST_PLUGINS, RouterCase

ROUNDS = 10
# How long each pausing built-in waits in these tests (seconds).
PAUSE = 2
BUSY = {"msg": "busy", "code": -503}
QUICK = {"from": "quick", "code": 0}


def report(text):
    print(text, file=sys.stderr, flush=True)


class Calls:
    """Requests on threads; each result is the answer or the exception it raised."""

    def __init__(self):
        self.threads, self.results = [], {}

    def start(self, name, call):
        def run():
            try:
                self.results[name] = call()
            except Exception as e:  # noqa: BLE001 - the test looks at it
                self.results[name] = e
        t = threading.Thread(target=run, daemon=True)
        t.start()
        self.threads.append(t)

    def join(self, limit):
        deadline = time.monotonic() + limit
        for t in self.threads:
            t.join(max(0.1, deadline - time.monotonic()))
        return [t for t in self.threads if t.is_alive()]


class PausesInsidePlugins(RouterCase):
    """One class per pausing built-in, each on a root of its own."""

    what = None
    path = "/test/pause"
    second = "/test/quick"
    plugins = ("tqtest_pause.so",)

    @classmethod
    def setUpClass(cls):
        if cls.what is None:
            raise unittest.SkipTest("base class")
        cls.env = {"TQ_PPPOE_SETUP_SECONDS": str(PAUSE)}
        super().setUpClass()
        r = cls.r
        r.write("sim/supplicant", "silent\n")
        for name in ("tq_wan_detect", "udhcpc"):
            r.write("sim/answers/%s/default" % name, "")
            r.write("sim/answers/%s/default.delay" % name, "%d\n" % PAUSE)
        for name in cls.plugins:
            r.install_plugin(name)
        r.check_answers = False  # the test plug-ins' paths are in no reference

    @classmethod
    def root_setup(cls, r):
        r.env.update(cls.env)

    def commands(self):
        try:
            return self.r.read("var/log/tq-commands.log")
        except FileNotFoundError:
            return ""

    def pause_began(self, before):
        """True once the built-in has started what it waits for."""
        log = self.commands()[len(before):]
        marker = {"pppoe": "firewall reload", "join": "wifi reload", "detect": "tq_wan_detect",
                  "bridge": "udhcpc"}[self.what]
        return marker in log

    def first_request(self, calls):
        calls.start("pause", lambda: self.r.post("/api" + self.path,
                                                 {"what": self.what, "seconds": PAUSE}).json())

    def one_round(self, n):
        r = self.r
        r.uci("-q", "delete", "network.wan.metric")
        r.uci("commit", "network")
        before = self.commands()
        calls = Calls()
        self.first_request(calls)
        deadline = time.monotonic() + 30
        while not self.pause_began(before):
            self.assertLess(time.monotonic(), deadline, "round %d: the pause never began" % n)
            time.sleep(0.02)
        # At the moment of the pause: the plug-in folder changes, a second plug-in request
        # comes (and reloads), and six readers that repair an option.
        stamp = time.time() + 10 * n + 5
        os.utime(r.path(PLUGIN_DIR), (stamp, stamp))
        calls.start("second", lambda: r.get("/api" + self.second).json())
        for i in range(6):
            calls.start("cable%d" % i, lambda: r.get("/api/wan/cableconnected").json())
        slowest_hello = 0.0
        while any(t.is_alive() for t in calls.threads):
            t0 = time.monotonic()
            self.assertEqual(r.get("/api/router/hello").json()["code"], 0)
            slowest_hello = max(slowest_hello, time.monotonic() - t0)
            if time.monotonic() > deadline + 60:
                break
            time.sleep(0.2)
        left = calls.join(1)
        self.assertFalse(left, "round %d: %d requests never answered" % (n, len(left)))
        for name, answer in calls.results.items():
            self.assertIsInstance(answer, dict, "round %d, %s: %r" % (n, name, answer))
            self.assertIsInstance(answer.get("code"), int, "round %d, %s" % (n, name))
        self.assertIn(calls.results["second"], (QUICK, BUSY), "round %d" % n)
        self.assertLess(slowest_hello, 5, "round %d: /router/hello waited" % n)
        return calls.results, slowest_hello

    def test_every_request_is_answered_round_after_round(self):
        start = time.monotonic()
        busy, slowest = 0, 0.0
        for n in range(ROUNDS):
            results, hello = self.one_round(n)
            busy += sum(1 for a in results.values() if a == BUSY)
            slowest = max(slowest, hello)
        report("%s in a plug-in (%s), reload and six readers: %d rounds in %.1f s, %d busy "
               "answers, slowest /router/hello %.2f s" % (self.what, self.path, ROUNDS,
                                                          time.monotonic() - start, busy, slowest))


class PppoeSetupInAPlugin(PausesInsidePlugins):
    what = "pppoe"


class JoinInAPlugin(PausesInsidePlugins):
    what = "join"


class WanDetectionInAPlugin(PausesInsidePlugins):
    what = "detect"


class BridgeSwitchInAPlugin(PausesInsidePlugins):
    what = "bridge"


class TwoModemPathsInAPlugin(PausesInsidePlugins):
    """Both hold the custom API lock; the folder change comes too."""

    what = "join"
    path = "/test/modem/pause"
    second = "/test/modem/quick"


class VpnStatusWhosePluginWrites(PausesInsidePlugins):
    """"/router/vpn/status" runs the VPN plug-in's handler, which calls a writing built-in
    and one that repairs an option, beside a plug-in's join and a reload."""

    what = "join"
    plugins = ("tqtest_pause.so", os.path.join(TEST_PLUGINS, "writes", "libovpnapi.so"))

    def first_request(self, calls):
        super().first_request(calls)
        calls.start("vpn", lambda: self.r.post("/api/router/vpn/status").json())


if __name__ == "__main__":
    unittest.main()
