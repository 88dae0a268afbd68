"""Password guessing from one client address through lighttpd (run by scripts/bench.d/login).

Eight keep-alive connections send "/router/login" with wrong passwords for a fixed time;
the figures are the answers per second and the guesses per second whose password was
actually checked ("wrong password"), against those refused unchecked ("too many attempts").
"""

import http.client
import json
import os
import sys
import threading
import time
import urllib.parse

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))
from harness import Router  # noqa: E402

SECONDS = float(os.environ.get("TQ_BENCH_SECONDS", "10"))
CONNECTIONS = 8


def guess(router, stop, counts, lock):
    conn = http.client.HTTPConnection("127.0.0.1", router.port, timeout=30)
    body = urllib.parse.urlencode({"pwd": "not-the-password"})
    headers = {"Content-Type": "application/x-www-form-urlencoded", "Cookie": "lang=en"}
    local = {}
    while not stop.is_set():
        conn.request("POST", "/api/router/login", body=body, headers=headers)
        msg = json.loads(conn.getresponse().read()).get("msg", "")
        local[msg] = local.get(msg, 0) + 1
    conn.close()
    with lock:
        for k, v in local.items():
            counts[k] = counts.get(k, 0) + v


def main():
    with Router() as r:
        r.login("admin1234")
        counts, lock, stop = {}, threading.Lock(), threading.Event()
        threads = [threading.Thread(target=guess, args=(r, stop, counts, lock))
                   for _ in range(CONNECTIONS)]
        started = time.monotonic()
        for t in threads:
            t.start()
        time.sleep(SECONDS)
        stop.set()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - started
    checked = counts.get("wrong password", 0)
    refused = counts.get("too many attempts", 0)
    total = sum(counts.values())
    print("one address, %d connections, %.1f s: %d answers (%.0f/s)"
          % (CONNECTIONS, elapsed, total, total / elapsed))
    print("  passwords checked: %d (%.2f guesses/s)" % (checked, checked / elapsed))
    print("  refused unchecked: %d (%.0f/s)" % (refused, refused / elapsed))
    other = {k: v for k, v in counts.items() if k not in ("wrong password", "too many attempts")}
    if other:
        print("  other answers: %r" % other)


if __name__ == "__main__":
    main()
