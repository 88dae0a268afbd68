"""Requests side by side: slow requests hold at most six of the eight workers and quick ones
are answered beside them; the watchdog cancels only the runaway; writes at the same moment
end as one of them; a join reports only its own network; one owner per firmware image."""

import os
import re
import socket
import sys
import threading
import time
import unittest

from fwserver import md5
from harness import EMULATED, NO_SYSTEM_LOG, Router, RouterCase
from test_core import api_pids
from test_firmware import V1, FirmwareCase

BUSY = {"msg": "busy", "code": -503}
JOIN_ROUNDS = 20
FIRMWARE_INFO_ROUNDS = int(os.environ.get("TQ_FIRMWARE_INFO_ROUNDS", "10"))
UNBOUND = "127.0.0.1#53535"


def report(text):
    """Figures for the closing note (seen with ctest -V)."""
    print(text, file=sys.stderr, flush=True)


def at_once(*calls):
    """Runs the calls on threads released together; their results (or exceptions) in order."""
    gate = threading.Barrier(len(calls))
    results = [None] * len(calls)

    def run(i, call):
        gate.wait()
        try:
            results[i] = call()
        except Exception as e:  # noqa: BLE001 - the caller looks at it
            results[i] = e

    threads = [threading.Thread(target=run, args=(i, c)) for i, c in enumerate(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    return results


def wait_for(condition, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("%s: not within %ss" % (what, limit))


def uci_get(r, key):
    rc, out, _ = r.uci("-q", "get", key)
    return out.rstrip("\n") if rc == 0 else None


class HangingServer:
    """Accepts connections and never answers: an upstream that hangs."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.base = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def close(self):
        # The accept thread ends before the descriptor is closed: blocked on its number, it
        # would take the next server's connections (the number is used again) and, once
        # gone, drop them, so that a fetch from that server ended at once, reset.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.thread.join(10)
        self.sock.close()
        for c in self.held:
            c.close()


class SlowRequestsLeaveWorkersFree(unittest.TestCase):
    """Eight slow requests at once: six run, two are refused at once, and the quick paths
    (a login exception and the status poll) are answered while the six run."""

    def eight_in_flight(self, r, name, slow):
        answers = []
        threads = [threading.Thread(target=lambda: answers.append(slow())) for _ in range(8)]
        start = time.monotonic()
        for t in threads:
            t.start()
        wait_for(lambda: answers.count(BUSY) >= 2, 20, "two of eight refused as busy")
        quick = {}
        for path in ("/api/router/hello", "/api/router/status"):
            t0 = time.monotonic()
            resp = r.get(path)
            quick[path] = time.monotonic() - t0
            self.assertEqual(resp.json()["code"], 0, path)
            self.assertLess(quick[path], 5, path)
        t0 = time.monotonic()
        self.assertEqual(slow(), BUSY, "a further slow request while six run")
        refused_in = time.monotonic() - t0
        self.assertLess(refused_in, 5)
        for t in threads:
            t.join(90)
        self.assertFalse(any(t.is_alive() for t in threads), "a slow request never ended")
        self.assertEqual(len(answers), 8)
        self.assertEqual(answers.count(BUSY), 2, answers)
        report("%s: %s; busy answer %.3f s; the six ended after %.1f s" % (
            name, ", ".join("%s %.3f s" % kv for kv in quick.items()), refused_in,
            time.monotonic() - start))
        return [a for a in answers if a != BUSY]

    def test_pppoe_setups(self):
        with Router(timeout=90) as r:
            r.login()
            data = {"proto": "pppoe", "username": "user", "password": "pw"}
            done = self.eight_in_flight(r, "8 x /wan/access/set pppoe",
                                        lambda: r.post("/api/wan/access/set", data=data).json())
            self.assertEqual([a["code"] for a in done], [0] * 6)

    def test_joins_with_a_huge_timeout_against_a_silent_supplicant(self):
        with Router(timeout=90) as r:
            r.login()
            r.write("sim/supplicant", "silent\n")
            data = {"ssid": "UpstreamNet", "key": "Up5tream-Secret-Key", "mac": "02:11:22:33:44:66",
                    "channel": "6", "device": "radio0", "timeout": "99999999999"}
            done = self.eight_in_flight(r, "8 x /repeater/join timeout=99999999999",
                                        lambda: r.post("/api/repeater/join", data=data).json())
            self.assertEqual(done, [{"msg": "time out or unknow errors", "code": -6}] * 6)
            r.run(["wifi", "down"])

    @unittest.skipIf(EMULATED, "six fetches started at once beside busy threads can hang inside "
                     "qemu-user (a fork stuck on the emulator's own locks); dev and asan run it")
    def test_firmware_info_while_the_server_hangs(self):
        """Ten rounds: each of the six waits for its own fetch, none answers at once."""
        srv = HangingServer()
        try:
            with Router(timeout=90, env={"TQ_FIRMWARE_SERVER_BASE": srv.base,
                                         "TQ_FETCH_SECONDS": "6"}) as r:
                r.login()
                for n in range(FIRMWARE_INFO_ROUNDS):
                    try:
                        os.unlink(r.path("tmp/firmware_list"))
                    except FileNotFoundError:
                        pass
                    fetches = r.read("var/log/tq-commands.log").count("\nwget ")
                    t0 = time.monotonic()
                    timed = []

                    def info():
                        a = r.get("/api/firmware/info").json()
                        timed.append((time.monotonic() - t0, a))
                        return a

                    done = self.eight_in_flight(r, "8 x /firmware/info, server hanging", info)
                    self.assertEqual([(a["LatestRelease"], a["code"]) for a in done],
                                     [("", 0)] * 6, "round %d" % n)
                    waited = sorted(t for t, a in timed if a != BUSY)
                    self.assertGreater(waited[0], 5, "round %d: an answer without its fetch" % n)
                    self.assertEqual(r.read("var/log/tq-commands.log").count("\nwget ") - fetches, 6,
                                     "round %d" % n)
        finally:
            srv.close()

    def test_join_timeouts_out_of_range_take_the_default(self):
        with Router() as r:
            r.login()
            r.write("sim/supplicant", "silent\n")
            for timeout, least, most in [("2", 1.5, 10), ("61", 19, 40), ("-5", 19, 40)]:
                with self.subTest(timeout=timeout):
                    t0 = time.monotonic()
                    got = r.post("/api/repeater/join", data={
                        "ssid": "UpstreamNet", "key": "Up5tream-Secret-Key", "mac": "02:11:22:33:44:66",
                        "channel": "6", "device": "radio0", "timeout": timeout}).json()
                    took = time.monotonic() - t0
                    self.assertEqual(got, {"msg": "time out or unknow errors", "code": -6})
                    self.assertGreater(took, least)
                    self.assertLess(took, most)
            r.run(["wifi", "down"])


class ALongRequestIsNamedNotCancelled(unittest.TestCase):
    def test_a_join_waiting_past_the_wall_time_is_named_in_the_log_and_still_answered(self):
        with Router(env={"TQ_LONG_REQUEST_SECONDS": "2"}) as r:
            r.login()
            r.write("sim/supplicant", "silent\n")
            answer = r.post("/api/repeater/join", data={
                "ssid": "UpstreamNet", "key": "Up5tream-Secret-Key", "mac": "02:11:22:33:44:66",
                "channel": "6", "device": "radio0", "timeout": "6"}).json()
            self.assertEqual(answer, {"msg": "time out or unknow errors", "code": -6})
            with self.subTest("named once"):
                if EMULATED:
                    self.skipTest(NO_SYSTEM_LOG)
                named = [line for line in r.read("var/log/messages").splitlines()
                         if "/repeater/join running for more than 2 s" in line]
                self.assertEqual(len(named), 1, "named once")
            self.assertEqual(r.get("/api/router/hello").json()["code"], 0)
            r.run(["wifi", "down"])


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class OnlyTheRunawayIsCancelled(unittest.TestCase):
    def test_a_request_waiting_for_the_modem_lock_beside_a_runaway_gets_its_answer(self):
        with Router(env={"TQ_WATCHDOG_THRESHOLD": "3"},
                    setup=lambda r: r.install_plugin("tqtest_a.so")) as r:
            r.login()
            pids = api_pids(r)
            self.assertEqual(len(pids), 1, pids)
            answered = 0
            for round_ in range(6):
                burn = {}
                before = cpu_seconds(pids[0])

                def run_burn():
                    try:
                        burn["status"] = r.get("/api/test/modem/burn").status
                    except OSError as e:
                        burn["status"] = repr(e)

                t = threading.Thread(target=run_burn)
                t.start()
                # The runaway holds the lock once the process burns.
                wait_for(lambda: cpu_seconds(pids[0]) - before > 0.3, 20, "the burn started")
                resp = r.get("/api/test/modem/ping")
                t.join(60)
                self.assertFalse(t.is_alive())
                self.assertNotEqual(burn["status"], 200, "round %d: the runaway was cancelled" % round_)
                self.assertEqual((resp.status, resp.json()), (200, {"from": "ping", "code": 0}),
                                 "round %d" % round_)
                answered += 1
            report("watchdog at 3 s: the waiting request answered in %d of 6 rounds" % answered)
            self.assertEqual(api_pids(r), pids)


# Final option values of each DNS request (server list, noresolv, auto, manual, cloudflare,
# unbound enable).
DNS_OPTIONS = ["dhcp.@dnsmasq[0].server", "dhcp.@dnsmasq[0].noresolv", "tqconfig.general.auto_dns",
               "tqconfig.general.manual_dns", "tqconfig.general.cloudflare_dns", "unbound.@unbound[0].enable"]
DNS_REQUESTS = {
    "cloudflare": ({"cloudflare_dns": "true"}, [UNBOUND, "1", "0", "0", "1", "1"]),
    "auto": ({"auto_dns": "true"}, [None, None, "1", "0", "0", "0"]),
    "manual": ({"manual_dns": "true", "dns1": "192.0.2.53"}, ["192.0.2.53", "1", "0", "1", "0", "0"]),
}
STATIC = [
    {"proto": "static", "ipaddr": "192.0.2.10", "netmask": "255.255.255.0", "gateway": "192.0.2.1",
     "dns1": "192.0.2.53", "dns2": "192.0.2.54"},
    {"proto": "static", "ipaddr": "198.51.100.20", "netmask": "255.255.0.0", "gateway": "198.51.100.1",
     "dns1": "198.51.100.53", "dns2": ""},
]
WAN_OPTIONS = ["network.wan.proto", "network.wan.ipaddr", "network.wan.netmask", "network.wan.gateway",
               "network.wan.dns"]


def static_state(req):
    return ["static", req["ipaddr"], req["netmask"], req["gateway"],
            (req["dns1"] + " " + req["dns2"]).strip()]


class WritesAtTheSameMoment(RouterCase):
    """Two writing requests at once both answer and leave exactly one of their states."""

    def post(self, path, data):
        return self.r.post("/api" + path, data=data).json()

    def test_two_dns_modes_at_once_leave_one_mode(self):
        rounds = 10
        for a, b in [("cloudflare", "auto"), ("manual", "auto"), ("cloudflare", "manual")]:
            mixed = 0
            for n in range(rounds):
                with self.subTest(pair=(a, b), round=n):
                    got = at_once(lambda: self.post("/dns/set", DNS_REQUESTS[a][0]),
                                  lambda: self.post("/dns/set", DNS_REQUESTS[b][0]))
                    self.assertEqual(got, [{"code": 0}, {"code": 0}])
                    state = [uci_get(self.r, k) for k in DNS_OPTIONS]
                    mixed += state not in (DNS_REQUESTS[a][1], DNS_REQUESTS[b][1])
                    self.assertIn(state, (DNS_REQUESTS[a][1], DNS_REQUESTS[b][1]))
                    modes = self.r.get("/api/dns/get").json()
                    self.assertEqual(sum(modes[m] for m in ("auto_dns", "manual_dns", "cloudflare_dns")), 1,
                                     modes)
            report("dns/set %s + %s: mixed state in %d of %d rounds" % (a, b, mixed, rounds))

    def test_two_static_wan_setups_at_once_leave_one_of_them(self):
        rounds = 30
        mixed = 0
        for n in range(rounds):
            with self.subTest(round=n):
                got = at_once(lambda: self.post("/wan/access/set", STATIC[0]),
                              lambda: self.post("/wan/access/set", STATIC[1]))
                self.assertEqual(got, [{"code": 0}, {"code": 0}])
                state = [uci_get(self.r, k) for k in WAN_OPTIONS]
                mixed += state not in [static_state(s) for s in STATIC]
                self.assertIn(state, [static_state(s) for s in STATIC])
        report("wan/access/set static + static: mixed state in %d of %d rounds" % (mixed, rounds))

    def test_two_password_changes_at_once_leave_web_and_root_passwords_equal(self):
        import hashlib

        def sha(text):
            return hashlib.sha256(text.encode()).hexdigest()

        base, rounds, differ = "admin1234", 40, 0
        for n in range(rounds):
            with self.subTest(round=n):
                new = ["first-%d" % n, "second-%d" % n]
                got = at_once(*[lambda p=p: self.post("/router/changeadminpwd", {"oldpwd": base, "newpwd": p})
                                for p in new])
                web = uci_get(self.r, "tqconfig.general.password")
                root = self.r.read("var/log/passwd.digest").split()[-1]
                winner = [p for p in new if sha(p) == web]
                differ += not winner or root != sha(winner[0] + "\n" + winner[0] + "\n")
                self.assertEqual(sorted(g["code"] for g in got), [-9, 0], got)
                self.assertEqual(len(winner), 1)
                self.assertEqual(root, sha(winner[0] + "\n" + winner[0] + "\n"), "root password as the web one")
                # Back to the old password for the next round, whatever this one left.
                self.r.uci("set", "tqconfig.general.password=" + sha(base))
                self.r.uci("commit", "tqconfig")
        report("changeadminpwd + changeadminpwd: web and root passwords differ in %d of %d rounds"
               % (differ, rounds))


class JoinsConfirmTheirOwnNetwork(RouterCase):
    def tearDown(self):
        self.r.run(["wifi", "down"])

    def test_overlapping_joins_answer_0_only_for_a_network_that_connected(self):
        r = self.r
        r.write("etc/config/ssids", "")
        r.write("sim/supplicant", "connect\n")
        nets = [("Net%d" % i, "02:11:22:33:44:%02x" % (0x70 + i)) for i in range(8)]

        def join(ssid, bssid):
            return r.post("/api/repeater/join", data={
                "ssid": ssid, "key": "Up5tream-Secret-Key", "mac": bssid, "channel": "6",
                "device": "radio0", "timeout": "8", "save2uci": "true"}).json()

        got = at_once(*[lambda s=s, b=b: join(s, b) for s, b in nets])
        answers = dict(zip([s for s, _ in nets], got))
        joined = {s for s, a in answers.items() if a == {"code": 0}}
        try:
            log = r.read("var/log/tq-sim-supplicant.log")
        except FileNotFoundError:
            log = ""
        connected = {line.split(" ", 2)[2] for line in log.splitlines() if line.startswith("connected ")}
        report("8 overlapping joins: %d answered 0, %d busy, %d networks connected" % (
            len(joined), list(answers.values()).count(BUSY), len(connected)))
        self.assertTrue(joined, answers)
        self.assertLessEqual(joined, connected, answers)
        for ssid, a in answers.items():
            if a not in ({"code": 0}, BUSY):
                self.assertEqual(a, {"msg": "time out or unknow errors", "code": -6}, ssid)
        rc, out, _ = r.uci("show", "ssids")
        saved = set(re.findall(r"^ssids\.[^.]+\.ssid='([^']*)'$", out, re.M))
        self.assertLessEqual(saved, joined)
        if uci_get(r, "wireless.sta.disabled") == "0":
            self.assertIn(uci_get(r, "wireless.sta.ssid"), joined)

    def join_at(self, ssid, bssid, timeout):
        started = time.monotonic()
        answer = self.r.post("/api/repeater/join", data={
            "ssid": ssid, "key": "Up5tream-Secret-Key", "mac": bssid, "channel": "6",
            "device": "radio0", "timeout": str(timeout)}).json()
        return time.monotonic(), started, answer

    def station_holds(self, ssid, bssid):
        r = self.r
        for key, value in (("ssid", ssid), ("bssid", bssid), ("disabled", "0")):
            r.uci("set", "wireless.sta.%s=%s" % (key, value))
        r.uci("commit", "wireless")

    def station(self):
        return (uci_get(self.r, "wireless.sta.ssid"), uci_get(self.r, "wireless.sta.disabled"))

    def test_a_failed_join_leaves_alone_the_station_a_later_join_asked_back(self):
        """The later join asks for the very network the station held before the first."""
        r = self.r
        held, other = ("HeldNet", "02:11:22:33:44:50"), ("OtherNet", "02:11:22:33:44:51")
        for n in range(3):
            self.station_holds(*held)
            r.write("sim/supplicant", "silent\n")
            before = r.read("var/log/tq-commands.log").count("\nwifi ")
            first = []
            t = threading.Thread(target=lambda: first.append(self.join_at(*other, timeout=4)))
            t.start()
            wait_for(lambda: r.read("var/log/tq-commands.log").count("\nwifi ") > before, 20,
                     "the first join waits for the supplicant")
            r.write("sim/supplicant", "connect\n")
            _, _, second = self.join_at(*held, timeout=10)
            t.join(60)
            self.assertEqual(second, {"code": 0}, "round %d" % n)
            self.assertEqual(first[0][2], {"msg": "time out or unknow errors", "code": -6},
                             "round %d" % n)
            self.assertEqual(self.station(), ("HeldNet", "0"), "round %d" % n)

    def test_eight_joins_end_with_the_station_of_the_last_that_answered_0_switched_on(self):
        r = self.r
        r.write("etc/config/ssids", "")
        r.write("sim/supplicant", "connect\n")
        nets = [("Net%d" % i, "02:11:22:33:44:%02x" % (0x70 + i)) for i in range(8)]
        off = 0
        for n in range(JOIN_ROUNDS):
            self.station_holds(*nets[n % len(nets)])
            got = at_once(*[lambda s=s, b=b: self.join_at(s, b, 8) for s, b in nets])
            for g in got:
                self.assertIsInstance(g, tuple, "round %d: %r" % (n, g))
            succeeded = sorted((end, ssid) for (ssid, _), (end, _, a) in zip(nets, got)
                               if a == {"code": 0})
            self.assertTrue(succeeded, "round %d: %r" % (n, [g[2] for g in got]))
            ssid, disabled = self.station()
            off += disabled == "1"
            self.assertEqual((ssid, disabled), (succeeded[-1][1], "0"), "round %d" % n)
        report("8 joins at once, %d rounds, each starting on a joined network: the station "
               "off after a success in %d" % (JOIN_ROUNDS, off))

    def test_the_repeater_manager_rests_until_the_last_overlapping_request_ends(self):
        r = self.r
        r.write("sim/supplicant", "silent\n")
        paused = lambda: os.path.exists(r.path("var/run/tq_repeater_paused"))
        answers = []
        join = threading.Thread(target=lambda: answers.append(r.post("/api/repeater/join", data={
            "ssid": "UpstreamNet", "key": "Up5tream-Secret-Key", "mac": "02:11:22:33:44:66",
            "channel": "6", "device": "radio0", "timeout": "6"}).json()))
        join.start()
        try:
            wait_for(paused, 20, "the join rests the manager")
            self.assertEqual(r.get("/api/repeater/scan").json()["code"], 0)
            self.assertTrue(join.is_alive(), "the join still waits for the supplicant")
            self.assertTrue(paused(), "a scan that ends first leaves the manager resting")
        finally:
            join.join(60)
        self.assertEqual(answers, [{"msg": "time out or unknow errors", "code": -6}])
        self.assertFalse(paused(), "the last one to end resumes it")




class OneFirmwareImageOneOwner(FirmwareCase):
    def tearDown(self):
        self.srv.release()
        self.wait_download_ended()

    def wait_download_ended(self):
        wait_for(lambda: not self.api("/firmware/downloadprogress").get("downloading"), 30,
                 "the download ended")

    def publish(self, image, served):
        listed = "9.9-1\tfw-9.9.bin\t%s\t%d\n" % (md5(image), len(image))
        self.srv.publish(V1, listed, {"fw-9.9.bin": served})
        return listed

    def test_three_downloads_at_once_start_one(self):
        image = b"\x5a" * 200000
        started = 0
        for n in range(5):
            with self.subTest(round=n):
                self.publish(image, image)
                self.r.write("tmp/firmware_list", "9.9-1\tfw-9.9.bin\t%s\t%d\n" % (md5(image), len(image)))
                self.srv.pause_at(V1 + "/fw-9.9.bin", 1000)
                self.srv.asked.clear()
                got = at_once(*[lambda: self.api("/firmware/download")] * 3)
                self.assertEqual(sorted(g.get("status", g.get("msg")) for g in got),
                                 ["downloading", "firmware downloading", "firmware downloading"], got)
                self.assertTrue(self.srv.paused.wait(20))
                self.srv.release()
                self.wait_download_ended()
                started = self.srv.asked.count(V1 + "/fw-9.9.bin")
                self.assertEqual(started, 1)
                self.assertEqual(self.r.read_bytes("tmp/firmware.img"), image)
        report("3 x /firmware/download at once: %d download started per round" % started)

    def test_an_upload_while_a_download_runs_is_refused_and_verify_judges_the_download(self):
        image = b"\xa5" * 300000
        corrupt = b"\x00" + image[1:]
        self.publish(image, corrupt)
        self.srv.pause_at(V1 + "/fw-9.9.bin", 1000)
        self.assertEqual(self.api("/firmware/download")["status"], "downloading")
        self.assertTrue(self.srv.paused.wait(20))
        up = self.r.post("/api/firmware/upload", files={"file": ("fw.bin", image)}).json()
        self.assertEqual(up, {"msg": "firmware downloading", "code": -99})
        self.assertEqual([n for n in os.listdir(self.r.path("tmp")) if n.startswith("q_")], [],
                         "the refused upload left no file behind")
        self.srv.release()
        self.wait_download_ended()
        self.assertEqual(self.r.read_bytes("tmp/firmware.img"), corrupt)
        got = self.api("/firmware/verify")
        self.assertEqual((got["version"], got["code"], got["msg"]), ("unknow", -21, "md5sum checkout failed."))
        # Once the download has ended, an upload takes the image and the flag again.
        self.assertEqual(self.r.post("/api/firmware/upload", files={"file": ("fw.bin", corrupt)}).json(),
                         {"code": 0})
        self.assertEqual(self.api("/firmware/verify")["code"], 0)


if __name__ == "__main__":
    unittest.main()
