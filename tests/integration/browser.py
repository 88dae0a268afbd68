"""Headless Chromium through chromedriver (Debian's chromium, chromium-driver and
python3-selenium, installed by scripts/deps test).

    from browser import start_browser
    b = start_browser(profile_dir, width=1024, height=800)   # a selenium WebDriver
    console_errors(b)   # the browser console's errors since the last call (CSP reports too)
    wait_for(b, condition, timeout=15, what="...")
"""

import os
import sys
import time

try:
    import selenium  # noqa: F401
except ImportError:
    # Debian's python3-selenium, when another interpreter runs the tests.
    sys.path.append("/usr/lib/python3/dist-packages")

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def start_browser(profile, width=None, height=None):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        raise AssertionError("selenium is not installed (scripts/deps test installs "
                             "python3-selenium): %s" % e)
    for exe in (CHROMIUM, CHROMEDRIVER):
        if not os.access(exe, os.X_OK):
            raise AssertionError("%s is missing: run scripts/deps test (as root)" % exe)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--no-proxy-server", "--user-data-dir=" + profile):
        options.add_argument(arg)
    if width:
        options.add_argument("--window-size=%d,%d" % (width, height or 800))
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    except Exception as e:
        raise AssertionError("headless Chromium could not be started through chromedriver: "
                             "%s: %s" % (type(e).__name__, e))


def console_errors(b):
    """Console entries of level SEVERE or WARNING since the last call (JavaScript errors,
    failed loads, Content-Security-Policy refusals)."""
    return [e for e in b.get_log("browser") if e.get("level") in ("SEVERE", "WARNING")]


def wait_for(b, condition, timeout=15, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        try:
            got = condition()
        except Exception:  # an element that is not there yet, a page that is loading
            got = None
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError("%s did not happen within %ss (browser at %s, title %r)"
                                 % (what, timeout, b.current_url, b.title))
        time.sleep(0.05)
