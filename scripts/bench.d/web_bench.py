"""Sizes and speed of the web interface (run by scripts/bench.d/web; `--sizes` alone
prints the sizes without a browser)."""

import gzip
import os
import shutil
import statistics
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))

WEB = os.path.join(REPO, "web")
LOADS = int(os.environ.get("TQ_BENCH_LOADS", "10"))
PASSWORD = "admin1234"

# Records when the overview is drawn, before any of the page's own scripts run.
MARK = """new MutationObserver((_, o) => {
  const v = document.getElementById("view");
  if (v && v.dataset.ready === "overview") { window.__filled = performance.now(); o.disconnect(); }
}).observe(document, {subtree: true, attributes: true, attributeFilter: ["data-ready"]});"""


def sizes():
    rows = []
    for root, _, names in os.walk(WEB):
        for n in sorted(names):
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                data = f.read()
            rows.append((os.path.relpath(p, WEB), len(data), len(gzip.compress(data, 9))))
    rows.sort()
    for name, stored, gz in rows:
        print("  %-22s %7d B  gzip %6d B" % (name, stored, gz))
    print("web/: %d files, %.1f KiB stored, %.1f KiB gzip (each file compressed alone)" % (
        len(rows), sum(r[1] for r in rows) / 1024, sum(r[2] for r in rows) / 1024))


def api_requests(b, since=0):
    return b.execute_script(
        "return performance.getEntriesByType('resource').slice(arguments[0])"
        ".map(e => e.name).filter(n => n.includes('/api/'))", since)


def speed():
    from browser import start_browser, wait_for
    from harness import Router
    from selenium.webdriver.common.by import By

    with Router() as r:
        r.login(PASSWORD)
        profile = tempfile.mkdtemp(prefix="tq-chromium-")
        b = start_browser(profile)
        try:
            b.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": MARK})
            origin = "http://127.0.0.1:%d/" % r.port
            filled = lambda: b.execute_script("return window.__filled")  # noqa: E731
            # After a login: the requests from the login's answer to the filled overview.
            b.get(origin)
            wait_for(b, lambda: b.find_elements(By.NAME, "pwd"), 20, "the login form")
            before = b.execute_script("return performance.getEntriesByType('resource').length")
            b.find_element(By.NAME, "pwd").send_keys(PASSWORD)
            b.find_element(By.CSS_SELECTOR, "#view form button[type=submit]").click()
            wait_for(b, filled, 20, "the overview")
            after_login = [u for u in api_requests(b, before) if not u.endswith("/router/login")]
            print("after login: %d API requests to the filled overview (%s)" % (
                len(after_login), ", ".join(u.split("/api", 1)[1] for u in after_login)))
            times, counts = [], set()
            for _ in range(LOADS):
                b.get("about:blank")
                b.get(origin + "#overview")
                times.append(wait_for(b, filled, 20, "the overview"))
                counts.add(len(api_requests(b)))
            print("opening the page with a live session: %s API requests; navigation to filled "
                  "overview: median %.0f ms, min %.0f ms, max %.0f ms (%d loads)" % (
                      "/".join(map(str, sorted(counts))), statistics.median(times), min(times),
                      max(times), len(times)))
        finally:
            b.quit()
            shutil.rmtree(profile, True)


if __name__ == "__main__":
    sizes()
    if sys.argv[1:] != ["--sizes"]:
        speed()
