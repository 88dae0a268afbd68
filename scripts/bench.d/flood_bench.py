"""Requests of a client that is not logged in, by the thousand (run by scripts/bench.d/flood).

memory: api's resident memory (/proc/PID/status VmRSS, and VmHWM, its peak, reset through
clear_refs before each shape) when 8 cookieless requests of one shape, each of about 1 MiB,
arrive at once, for each shape and two paths: "/router/hello" (reads no member) and
"/router/login" with a Cookie header (decodes its body); then where api stands after 16 of
them in a row and 5 s idle.

connections: CONNECTIONS (1,500) cookieless connections each sending a body of up to 1 MiB
to "/router/hello", from one address and from 240 (127.0.0.x), held for HOLD seconds: the
most the web server held meanwhile (its VmRSS, and the upload files it spooled in the
root's /tmp), and how long the logged-in administrator's "/router/info" took meanwhile
(the slowest of one a second).
"""

import http.client
import os
import resource
import selectors
import socket
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))
from harness import Router  # noqa: E402

MIB = 1024 * 1024
CONNECTIONS = int(os.environ.get("TQ_BENCH_CONNECTIONS", "1500"))
HOLD = float(os.environ.get("TQ_BENCH_SECONDS", "20"))
PASSWORD = "admin1234"
ADMIN_TIMEOUT = 10


def find_pid(exe_name, root):
    """The process of that program whose command line or environment names the root."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)) != exe_name:
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                text = f.read()
            with open("/proc/%s/environ" % pid, "rb") as f:
                text += f.read()
            if root.encode() in text:
                return int(pid)
        except OSError:
            pass
    return None


def status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (OSError, TypeError):
        pass
    return 0


def reset_peak(pid):
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
    except OSError:
        pass


def shapes():
    boundary = "b0undary"
    part = ("--%s\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\n\r\n" % boundary).encode()
    parts = part * ((MIB - 100) // len(part)) + ("--%s--\r\n" % boundary).encode()
    return [
        ("one large field", b"a=" + b"b" * (MIB - 100), "application/x-www-form-urlencoded"),
        ("126,000 empty fields", b"&".join(b"x%d=" % i for i in range(126000)),
         "application/x-www-form-urlencoded"),
        ("341,000 of one name", b"&".join([b"a="] * 341000), "application/x-www-form-urlencoded"),
        ("multipart, %d parts" % ((MIB - 100) // len(part)), parts,
         "multipart/form-data; boundary=" + boundary),
    ]


def post(port, path, body, ctype, cookie):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {"Content-Type": ctype}
    if cookie:
        headers["Cookie"] = cookie
    try:
        conn.request("POST", path, body=body, headers=headers)
        return conn.getresponse().status
    except OSError:
        return None
    finally:
        conn.close()


def memory(r):
    pid = find_pid("api", r.root)
    start = status_kib(pid, "VmRSS")
    print("memory: api resident at start %.1f MB" % (start / 1024))
    for path, cookie in (("/api/router/hello", None), ("/api/router/login", "x=1")):
        for name, body, ctype in shapes():
            reset_peak(pid)
            threads = [threading.Thread(target=post, args=(r.port, path, body, ctype, cookie))
                       for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            print("  8 at once, %-22s %-18s peak %6.1f MB, after %6.1f MB"
                  % (name, path[4:], status_kib(pid, "VmHWM") / 1024,
                     status_kib(pid, "VmRSS") / 1024), flush=True)
    for path, cookie in (("/api/router/hello", None), ("/api/router/login", "x=1")):
        name, body, ctype = shapes()[1]
        before = status_kib(pid, "VmRSS")
        for _ in range(16):
            post(r.port, path, body, ctype, cookie)
        time.sleep(5)
        print("  16 in a row, %s to %s: %.1f MB before, %.1f MB after 5 s idle"
              % (name, path[4:], before / 1024, status_kib(pid, "VmRSS") / 1024))


def spooled_bytes(r):
    total = 0
    tmp = r.path("tmp")
    for n in os.listdir(tmp):
        if n.startswith("lighttpd-upload-"):
            try:
                total += os.path.getsize(os.path.join(tmp, n))
            except OSError:
                pass
    return total


def flood(r, addresses, stop, opened, until):
    """Keeps CONNECTIONS connections sending 1 MiB bodies; a closed one is opened again."""
    sel = selectors.DefaultSelector()
    head = ("POST /api/router/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
            % MIB).encode()
    chunk = b"a" * 65536

    def connect(i):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.bind((addresses[i % len(addresses)], 0))
            s.connect_ex(("127.0.0.1", r.port))
        except OSError:
            s.close()
            return
        sel.register(s, selectors.EVENT_WRITE | selectors.EVENT_READ, [head, MIB])
        opened[0] += 1

    for i in range(CONNECTIONS):
        connect(i)
    n = CONNECTIONS
    while not stop.is_set() and time.monotonic() < until:
        for key, events in sel.select(0.2):
            s, state = key.fileobj, key.data
            closed = False
            if events & selectors.EVENT_READ:
                try:
                    closed = s.recv(65536) == b""
                except BlockingIOError:
                    pass
                except OSError:
                    closed = True
            if not closed and events & selectors.EVENT_WRITE:
                try:
                    if state[0]:
                        state[0] = state[0][s.send(state[0]):]
                    elif state[1] > 0:
                        state[1] -= s.send(chunk[:min(len(chunk), state[1])])
                    else:
                        sel.modify(s, selectors.EVENT_READ, state)
                except BlockingIOError:
                    pass
                except OSError:
                    closed = True
            if closed:
                sel.unregister(s)
                s.close()
                n += 1
                connect(n)
    for key in list(sel.get_map().values()):
        key.fileobj.close()


def connections(r, label, addresses):
    cookies = dict(r.cookies)
    lpid = find_pid("lighttpd", r.root)
    stop, opened = threading.Event(), [0]
    t = threading.Thread(target=flood, args=(r, addresses, stop, opened,
                                             time.monotonic() + HOLD + 60), daemon=True)
    t.start()
    peak_rss = peak_spool = 0
    slowest = 0.0
    failed = 0
    end = time.monotonic() + HOLD
    while time.monotonic() < end:
        rss = status_kib(lpid, "VmRSS")
        if not rss:
            lpid = find_pid("lighttpd", r.root)
            rss = status_kib(lpid, "VmRSS")
        peak_rss = max(peak_rss, rss)
        peak_spool = max(peak_spool, spooled_bytes(r))
        started = time.monotonic()
        conn = http.client.HTTPConnection("127.0.0.1", r.port, timeout=ADMIN_TIMEOUT)
        try:
            conn.request("GET", "/api/router/info", headers={
                "Cookie": "; ".join("%s=%s" % kv for kv in cookies.items())})
            ok = conn.getresponse().status == 200
        except OSError:
            ok = False
        conn.close()
        took = time.monotonic() - started
        slowest = max(slowest, took)
        failed += not ok
        time.sleep(max(0.0, 1.0 - took))
    stop.set()
    t.join(HOLD + 90)
    print("connections, %s: %d opened in %.0f s; web server peak %.1f MB resident, "
          "%.1f MB spooled in /tmp; administrator's slowest answer %.2f s, %d failed (%d s time-out)"
          % (label, opened[0], HOLD, peak_rss / 1024, peak_spool / MIB, slowest, failed,
             ADMIN_TIMEOUT), flush=True)


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, CONNECTIONS + 512)), hard))
    which = sys.argv[1:] or ["memory", "connections"]
    with Router() as r:
        r.check_answers = False
        r.login(PASSWORD)  # configured: "/router/login" decodes the body of anyone
        if "memory" in which:
            memory(r)
        if "connections" in which:
            connections(r, "one address", ["127.0.0.1"])
            connections(r, "240 addresses", ["127.0.0.%d" % i for i in range(2, 242)])


if __name__ == "__main__":
    main()
