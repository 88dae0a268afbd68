"""Benchmark of the service core through lighttpd (run by scripts/bench.d/core).

Three servers on one simulated root, each a FastCGI service that spawn-fcgi starts on a socket
of its own, as api runs on the device, behind its own lighttpd with the simulated
router's configuration: api; the same api with sync() preloaded away (the difference is
what the flush costs); and a fixed-answer responder of the same FastCGI kit (the ceiling).
For each case wrk runs with 8 connections against the three in turn, TQ_BENCH_ROUNDS
rounds of TQ_BENCH_DURATION each; the figures are medians over the rounds, the ratio the
median of each round's api / ceiling; the last column is the processor time api and the
fixed responder spent per request. Then api's resident memory is read after start,
after 100,000 requests and after 1,000 plug-in reloads.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))
from harness import BUILD_DIR, Router, _free_port  # noqa: E402

DURATION = os.environ.get("TQ_BENCH_DURATION", "3s")
ROUNDS = int(os.environ.get("TQ_BENCH_ROUNDS", "5"))
CASES = [
    ("a refused by the gate", "/api/router/info", "refused"),
    ("b logged in, unknown path (-3)", "/api/no/such", "logged"),
    ("c /router/getapplist", "/api/router/getapplist", "logged"),
]


def wrk(url, cookie):
    out = subprocess.run(["wrk", "-t2", "-c8", "-d" + DURATION, "--latency", "-H", "Cookie: " + cookie, url],
                         capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    median = re.search(r"50%\s+([\d.]+)(us|ms|s)", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[median.group(2)]
    total = int(re.search(r"(\d+) requests in", out).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rps, float(median.group(1)) * scale, total, int(errors.group(1)) if errors else 0


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def _exe(pid):
    try:
        return os.readlink("/proc/%s/exe" % pid)
    except OSError:
        return None


def api_pids(root, exe):
    mark = ("TQ_SYSROOT=" + root).encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % pid) != exe:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def start_responder(work, name, program, env):
    """The program as api runs now: a service of its own that spawn-fcgi starts on a socket
    (the program gets it as descriptor 0)."""
    sock = os.path.join(work, name + ".sock")
    spawn = shutil.which("spawn-fcgi") or "/usr/bin/spawn-fcgi"
    proc = subprocess.Popen([spawn, "-n", "-s", sock, "-M", "0600", "--", program], env=env,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    for _ in range(100):
        if os.path.exists(sock):
            break
        time.sleep(0.05)
    return proc, sock


def start_lighttpd(base_conf, work, name, sock):
    port = _free_port()
    conf = base_conf
    conf = re.sub(r"server\.port = \d+", "server.port = %d" % port, conf)
    conf = re.sub(r'"socket" => "[^"]*"', '"socket" => "%s"' % sock, conf)
    conf = re.sub(r'server\.pid-file = "[^"]*"', 'server.pid-file = "%s/%s.pid"' % (work, name), conf)
    conf = re.sub(r'server\.errorlog = "[^"]*"', 'server.errorlog = "%s/%s.log"' % (work, name), conf)
    path = os.path.join(work, name + ".conf")
    with open(path, "w") as f:
        f.write(conf)
    lighttpd = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
    proc = subprocess.Popen([lighttpd, "-D", "-f", path], stdin=subprocess.DEVNULL,
                            start_new_session=True)
    for _ in range(100):
        try:
            subprocess.run(["curl", "-sf", "-o", "/dev/null", "http://127.0.0.1:%d/api/router/hello" % port],
                           check=True, timeout=5)
            break
        except subprocess.SubprocessError:
            time.sleep(0.1)
    return proc, "http://127.0.0.1:%d" % port


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e]
    return {k.decode(): v.decode() for k, v in pairs}


def main():
    work = tempfile.mkdtemp(prefix="tqbench-core-")
    fixed = os.path.join(work, "fcgi_fixed")
    nosync = os.path.join(work, "nosync.so")
    subprocess.run(["c++", "-O2", "-o", fixed, os.path.join(REPO, "scripts", "bench.d", "fcgi_fixed.cc"),
                    "-lfcgi", "-lpthread"], check=True)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", nosync,
                    os.path.join(REPO, "scripts", "bench.d", "nosync.c")], check=True)
    plugin = os.path.join(BUILD_DIR, "tests", "plugins", "tqtest_a.so")
    api_exe = os.path.join(BUILD_DIR, "api", "api")
    others = []
    try:
        with Router(setup=lambda r: shutil.copy(plugin, r.path("usr/lib/tq/tqtest_a.so"))) as r:
            r.login()
            logged = "QSESSIONID=" + r.cookies["QSESSIONID"]
            resp = r.get("/api/router/info", cookies=False)
            refused = resp.headers.get("Set-Cookie").split(";")[0]
            cookies = {"logged": logged, "refused": refused}
            (pid,) = api_pids(r.root, api_exe)
            rss = [("after start", rss_kib(pid))]

            base_conf = r.read("var/run/lighttpd.conf")
            # The no-sync api as the router's own, in its environment, sync() preloaded away.
            env = environment_of(pid)
            env["LD_PRELOAD"] = ":".join(p for p in (env.get("LD_PRELOAD"), nosync) if p)
            ceil_fcgi, ceil_sock = start_responder(work, "ceiling", fixed, dict(os.environ))
            ns_fcgi, ns_sock = start_responder(work, "nosync", api_exe, env)
            others = [ceil_fcgi, ns_fcgi]
            ceil_proc, ceil_url = start_lighttpd(base_conf, work, "ceiling", ceil_sock)
            others.append(ceil_proc)
            ns_proc, ns_url = start_lighttpd(base_conf, work, "nosync", ns_sock)
            others.append(ns_proc)
            api_url = r.url("")
            (ceil_pid,) = [int(p) for p in os.listdir("/proc") if p.isdigit() and _exe(p) == fixed]
            responders = {"api": pid, "ceiling": ceil_pid}

            served = 0
            print("%-32s %10s %9s %11s %9s %7s %11s %9s %14s" % (
                "case", "api r/s", "median ms", "ceiling r/s", "median ms", "ratio",
                "no-sync r/s", "in sync", "CPU us api/ceil"))
            for name, path, who in CASES:
                runs = {"api": [], "ceiling": [], "nosync": []}
                cpu = {"api": 0.0, "ceiling": 0.0}
                # The three in turn, round after round: a machine whose load changes meanwhile
                # changes each round's three alike.
                for _ in range(ROUNDS):
                    for key, url in (("api", api_url), ("ceiling", ceil_url), ("nosync", ns_url)):
                        before = cpu_seconds(responders[key]) if key in cpu else 0.0
                        runs[key].append(wrk(url + path, cookies[who]))
                        if key in cpu:
                            cpu[key] += cpu_seconds(responders[key]) - before
                served += sum(run[2] for run in runs["api"])
                errs = sum(run[3] for run in runs["api"])
                rps, med = (statistics.median(run[i] for run in runs["api"]) for i in (0, 1))
                crps, cmed = (statistics.median(run[i] for run in runs["ceiling"]) for i in (0, 1))
                nrps = statistics.median(run[0] for run in runs["nosync"])
                ratio = statistics.median(a[0] / c[0] for a, c in zip(runs["api"], runs["ceiling"]))
                share = max(0.0, 1.0 - statistics.median(a[0] / n[0] for a, n in zip(runs["api"], runs["nosync"])))
                # Processor time per request of the responder itself: what the machine's
                # load changes least.
                per = {k: 1e6 * cpu[k] / max(1, sum(run[2] for run in runs[k])) for k in cpu}
                print("%-32s %10.0f %9.2f %11.0f %9.2f %6.1f%% %11.0f %8.1f%% %7.0f/%-6.0f%s" % (
                    name, rps, med, crps, cmed, 100.0 * ratio, nrps, 100.0 * share,
                    per["api"], per["ceiling"],
                    "  (%d non-2xx)" % errs if errs and who != "refused" else ""))
            # Two rounds each: growth in the second round is what a leak would show.
            for goal in (100000, max(served, 100000) + 100000):
                while served < goal:
                    _, _, total, _ = wrk(api_url + "/api/no/such", logged)
                    served += total
                rss.append(("after %d requests" % served, rss_kib(pid)))

            import http.client
            tq = r.path("usr/lib/tq")
            base = int(os.stat(tq).st_mtime)
            for round_ in (1, 2):
                t0 = time.monotonic()
                for i in range(1000):
                    stamp = base + round_ * 1000 + i
                    os.utime(tq, (stamp, stamp))
                    conn = http.client.HTTPConnection("127.0.0.1", r.port)
                    conn.request("GET", "/api/no/such", headers={"Cookie": logged})
                    conn.getresponse().read()
                    conn.close()
                rss.append(("after %d plug-in reloads" % (1000 * round_), rss_kib(pid)))
                print("1000 reloads (one request each) took %.2f s" % (time.monotonic() - t0))
            for label, kib in rss:
                print("api resident memory %-28s %6d KiB" % (label, kib))
    finally:
        # libfcgi catches SIGTERM and goes on waiting in accept: SIGKILL after a while.
        for p in others:
            for sig in (15, 9):
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(5)
                    break
                except subprocess.TimeoutExpired:
                    pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
