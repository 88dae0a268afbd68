"""The web interface (web/) in headless Chromium against the simulated router through real
lighttpd: each page's flow, with the router's state (UCI, the command log) checked after."""

import hashlib
import json
import os
import re
import shutil
import tempfile
import time
import unittest

import apidoc
import harness
from browser import console_errors, start_browser, wait_for
from fwserver import FirmwareServer, md5
from harness import Router, tool_output

PASSWORD = "admin1234"
PAGES = ["overview", "internet", "lan", "wireless", "clients", "mode", "firmware", "system"]
HOSTILE = "<img src=x onerror=alert(1)>"

# Every request the pages send, as [path, url-encoded body], in window.__sent.
RECORD = """window.__sent = [];
const sendFetch = window.fetch;
window.fetch = function (url, init) {
  const body = init && init.body instanceof URLSearchParams ? String(init.body) : "";
  window.__sent.push([String(url).replace(location.origin, ""), body]);
  return sendFetch.apply(this, arguments);
};"""


def by():
    from selenium.webdriver.common.by import By
    return By


class WebCase(unittest.TestCase):
    """One simulated router and one browser for the class; the browser logged in unless
    log_in is False."""

    log_in = True
    env = None

    @classmethod
    def setUpClass(cls):
        cls.r = Router(env=cls.env)
        cls.r.__enter__()
        cls.profile = tempfile.mkdtemp(prefix="tq-chromium-")
        try:
            cls.b = start_browser(cls.profile)
            # A phone's width, whatever the headless window's minimum.
            cls.b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                  {"width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
            cls.b.set_script_timeout(30)
            cls.b.set_page_load_timeout(30)
            cls.b.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD})
            if cls.log_in:
                cls.open_interface()
                cls.submit_password(PASSWORD, first=not cls.r.option("tqconfig.general.password"))
                cls.wait_view("overview")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "b", None):
            cls.b.quit()
        shutil.rmtree(cls.profile, True)
        cls.r.__exit__(None, None, None)

    # ---- browser helpers ---------------------------------------------------------------

    @classmethod
    def origin(cls):
        return "http://127.0.0.1:%d" % cls.r.port

    @classmethod
    def open_interface(cls, page=""):
        cls.b.get(cls.origin() + "/" + ("#" + page if page else ""))

    @classmethod
    def wait_view(cls, name, timeout=20):
        return wait_for(cls.b, lambda: cls.b.execute_script(
            "return document.getElementById('view').dataset.ready") == name, timeout,
            "the view %r" % name)

    @classmethod
    def el(cls, css):
        return cls.b.find_element(by().CSS_SELECTOR, css)

    @classmethod
    def submit_password(cls, pwd, first=False):
        if first:
            cls.wait_view("login")
            cls.el("[name=newpwd]").send_keys(pwd)
            cls.el("[name=again]").send_keys(pwd)
        else:
            cls.wait_view("login")
            field = cls.el("[name=pwd]")
            field.clear()
            field.send_keys(pwd)
        cls.el("#view form button[type=submit]").click()

    def go(self, page):
        self.b.execute_script("location.hash = arguments[0]", page)
        try:
            self.wait_view(page, 5)
        except AssertionError:
            # Typed values left on the page: leaving it asks first.
            if not self.b.find_elements(by().CSS_SELECTOR, "dialog[open]"):
                raise
            self.confirm()
            self.wait_view(page)

    def field(self, scope, label):
        """The input that the visible label names."""
        for lab in scope.find_elements(by().TAG_NAME, "label"):
            if lab.text.strip() == label and lab.is_displayed():
                return self.b.find_element(by().ID, lab.get_attribute("for"))
        raise AssertionError("no field labelled %r" % label)

    def sent(self):
        """The requests the page has sent since the last call: [(path, {member: value})]."""
        import urllib.parse
        got = self.b.execute_script("const s = window.__sent; window.__sent = []; return s;")
        return [(p.split("?", 1)[0][4:], dict(urllib.parse.parse_qsl(b, keep_blank_values=True))) for p, b in got]

    def button(self, text, within="#view"):
        for b in self.b.find_elements(by().CSS_SELECTOR, within + " button"):
            if b.text.strip() == text and b.is_displayed():
                return b
        raise AssertionError("no button %r" % text)

    def section(self, title):
        for s in self.b.find_elements(by().CSS_SELECTOR, "#view section"):
            if s.find_element(by().TAG_NAME, "h2").text.startswith(title):
                return s
        raise AssertionError("no section %r" % title)

    def fill(self, scope, name, value):
        field = scope.find_element(by().NAME, name)
        field.clear()
        field.send_keys(value)

    def choose(self, scope, name, value):
        from selenium.webdriver.support.ui import Select
        Select(scope.find_element(by().NAME, name)).select_by_value(value)

    def wait_text(self, scope, text, timeout=30):
        return wait_for(self.b, lambda: text in scope.text, timeout, "the text %r" % text)

    def status_of(self, scope):
        return scope.find_element(by().CSS_SELECTOR, ".status").text

    def confirm(self):
        dialog = wait_for(self.b, lambda: self.el("dialog[open]"), 10, "the confirmation")
        dialog.find_elements(by().TAG_NAME, "button")[-1].click()

    def cut_off(self):
        """What the view shows only in part: boxes past the window's edges, and text wider than
        the box that holds it (the navigation scrolls by design)."""
        return self.b.execute_script("""
            const w = document.documentElement.clientWidth;
            return [...document.querySelectorAll("#view *, header .brand")].filter((e) => {
              if (!e.getClientRects().length || getComputedStyle(e).display === "inline") return false;
              const r = e.getBoundingClientRect();
              return r.left < -0.5 || r.right > w + 0.5 || e.scrollWidth > e.clientWidth + 1;
            }).map((e) => e.tagName.toLowerCase() + ": " + e.textContent.trim().slice(0, 40));""")

    def resources(self):
        return self.b.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")


class FirstStart(WebCase):
    log_in = False
    # A busy machine's browser may take longer than the first wait of one second to send
    # the attempt that must be refused.
    env = {"TQ_LOGIN_FIRST_WAIT_MS": "20000"}

    def test_first_start_login_wrong_password_and_throttle(self):
        self.open_interface()
        self.wait_view("login")
        self.assertIn("Welcome", self.el("#view").text)
        # The browser holds the rule the router applies: four characters are refused there.
        self.el("[name=newpwd]").send_keys("abcd")
        self.el("[name=again]").send_keys("abcd")
        self.el("#view form button[type=submit]").click()
        self.assertIsNone(self.r.option("tqconfig.general.password"))
        self.el("[name=newpwd]").clear()
        self.el("[name=again]").clear()
        self.submit_password(PASSWORD, first=True)
        self.wait_view("overview")
        self.assertEqual(self.r.option("tqconfig.general.password"),
                         hashlib.sha256(PASSWORD.encode()).hexdigest())
        factory = dict(line.split("=", 1) for line in self.r.read("etc/tq/factory").splitlines()
                       if "=" in line and not line.startswith("#"))
        self.assertIn("Model\n" + factory["model"], self.el("#view").text)
        self.assertFalse(self.b.execute_script("return localStorage.length + sessionStorage.length"))

        self.el("#logout").click()
        self.wait_view("login")
        sid = self.b.get_cookie("QSESSIONID")["value"]
        self.assertFalse(os.path.exists(self.r.path("tmp/tq_session_" + sid)))
        form = self.el("#view form")
        for i in range(5):
            self.submit_password("wrong-%d" % i)
            self.wait_text(form, "The password is wrong.")
            wait_for(self.b, lambda: form.find_element(by().TAG_NAME, "button").is_enabled(), 10)
            self.b.execute_script("arguments[0].textContent = ''", form.find_element(by().CSS_SELECTOR, ".status"))
        self.submit_password(PASSWORD)
        self.wait_text(form, text("EN", "a.attempts"))
        self.assertEqual(self.b.execute_script("return document.getElementById('view').dataset.ready"), "login")
        self.assertEqual(console_errors(self.b), [])


class Pages(WebCase):
    """Flows that leave the router running as it was: one router and browser for all."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.b.get_log("browser")  # start every test with an empty console

    def tearDown(self):
        self.assertEqual(console_errors(self.b), [])

    def test_internet_static_wan_then_dhcp_again(self):
        self.go("internet")
        card = self.section("Connection type")
        self.choose(card, "proto", "static")
        for name, value in (("ipaddr", "203.0.113.7"), ("netmask", "255.255.255.0"),
                            ("gateway", "203.0.113.1"), ("dns1", "203.0.113.53")):
            self.fill(card, name, value)
        # A gateway that is no address stays in the browser.
        self.fill(card, "gateway", "203.0.113")
        self.button("Save connection").click()
        self.assertEqual(self.r.option("network.wan.proto"), "dhcp")
        self.fill(card, "gateway", "203.0.113.1")
        self.button("Save connection").click()
        self.wait_text(card, "Applied and confirmed")
        self.assertEqual([self.r.option("network.wan." + k) for k in ("proto", "ipaddr", "netmask", "gateway")],
                         ["static", "203.0.113.7", "255.255.255.0", "203.0.113.1"])
        self.assertIn("203.0.113.53", self.r.option("network.wan.dns"))
        self.choose(card, "proto", "dhcp")
        self.button("Save connection").click()
        wait_for(self.b, lambda: self.r.option("network.wan.proto") == "dhcp", 20, "DHCP in UCI")
        self.assertIsNone(self.r.option("network.wan.ipaddr"))

    def test_wireless_ssid_change_reaches_uci(self):
        self.go("wireless")
        card = self.section("Access point on 2.4 GHz")
        self.fill(card, "newssid", "Kitchen & <Garden>")
        card.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        self.wait_text(card, "Applied and confirmed")
        rc, out, _ = self.r.uci("show", "wireless")
        self.assertIn("ssid='Kitchen & <Garden>'", out)
        self.r.wait_command(r"^wifi")

    def test_scan_shows_a_hostile_ssid_as_text_and_runs_nothing(self):
        scan = tool_output("iw-scan-sta.txt").replace("SSID: UpstreamNet", "SSID: " + HOSTILE)
        self.assertIn(HOSTILE, scan)
        self.r.set_answer("iw", scan, args="dev wlan-sta scan")
        self.go("wireless")
        before = len(self.resources())
        self.button("Scan for networks").click()
        # The page may still show an earlier scan's list: wait for this scan's.
        def scanned():
            names = [e.text for e in self.b.find_elements(
                by().CSS_SELECTOR, "#view ul[aria-label='Networks in range'] .name")]
            return names if HOSTILE in names else None
        wait_for(self.b, scanned, 30, "the scan list with the hostile name")
        self.assertEqual(self.b.find_elements(by().CSS_SELECTOR, "#view img"), [])
        time.sleep(0.5)  # an image's error handler would run right after the insertion
        from selenium.common.exceptions import NoAlertPresentException
        with self.assertRaises(NoAlertPresentException):
            self.b.switch_to.alert.text
        loaded = self.resources()[before:]
        self.assertEqual([u for u in loaded if "/api/" not in u], [], "the markup made requests")

    def test_join_with_a_wrong_key_says_so(self):
        self.r.set_answer("iw", tool_output("iw-scan-sta.txt"), args="dev wlan-sta scan")
        self.r.write("sim/supplicant", "wrong-key\n")
        self.go("wireless")
        self.button("Scan for networks").click()
        join = wait_for(self.b, lambda: self.button("Join"), 30, "a Join button")
        self.b.execute_script("arguments[0].scrollIntoView()", join)
        join.click()
        box = wait_for(self.b, lambda: self.el("#view h3 + form"), 10, "the join form")
        self.fill(box, "key", "not-the-key-1")
        box.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        self.wait_text(box, "The key (password) of the network is wrong.", 40)
        self.assertEqual(self.r.option("wireless.sta.disabled"), "1")
        self.r.run(["wifi", "down"])

    def test_a_join_refreshes_the_repeater_card_and_the_saved_networks(self):
        self.r.set_answer("iw", tool_output("iw-scan-sta.txt"), args="dev wlan-sta scan")
        self.r.write("sim/supplicant", "connect\n")
        self.go("overview")
        self.go("wireless")
        self.assertIn("No saved networks.", self.section("Saved networks").text)
        self.button("Scan for networks").click()
        join = wait_for(self.b, lambda: self.button("Join"), 30, "a Join button")
        self.b.execute_script("arguments[0].scrollIntoView()", join)
        join.click()
        box = wait_for(self.b, lambda: self.el("#view h3 + form"), 10, "the join form")
        self.fill(box, "key", "upstream-key-1")
        box.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        self.wait_text(box, "Connected to", 40)
        card = self.section("Repeater")
        self.wait_text(card, "Connected\nyes, to", 20)
        saved = self.section("Saved networks")
        wait_for(self.b, lambda: "No saved networks." not in saved.text, 20, "the saved network")
        self.assertIn("Switch the repeater off", card.text)
        self.button("Switch the repeater off").click()
        self.wait_text(card, "The repeater is off.", 30)
        self.assertIn("Repeater\noff", card.text)
        self.r.run(["wifi", "down"])

    def test_clients_block_puts_the_mac_in_the_block_list(self):
        self.go("clients")
        item = self.el("#view .list > li")
        mac = item.find_element(by().TAG_NAME, "code").text
        item.find_element(by().TAG_NAME, "button").click()
        self.wait_text(self.el("#view section"), "is blocked.")
        rc, out, _ = self.r.uci("show", "tq_firewall")
        self.assertRegex(out, r"(?i)tq_firewall\.@access\[\d+\]\.mac=.*%s" % re.escape(mac))
        self.r.wait_command(r"firewall")
        item = self.el("#view .list > li")
        self.assertIn("blocked", item.text)
        item.find_element(by().TAG_NAME, "button").click()
        self.wait_text(self.el("#view section"), "no longer blocked")
        self.assertNotIn(mac.lower(), self.r.uci("show", "tq_firewall")[1].lower())

    def test_session_end_lands_on_login_and_returns_to_the_page(self):
        self.go("system")
        for f in os.listdir(self.r.path("tmp")):
            if f.startswith("tq_session_"):
                os.unlink(self.r.path("tmp/" + f))
        card = self.section("Owner")
        self.fill(card, "owner", "Alex")
        card.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        self.wait_view("login")
        self.assertIn("Your session has ended. Log in again.", self.el("#view").text)
        self.assertEqual(self.r.option("tqconfig.general.owner"), None)
        self.submit_password(PASSWORD)
        self.wait_view("system")
        self.assertTrue(self.b.current_url.endswith("#system"))
        # What was typed is there again, to be sent once more.
        self.assertEqual(self.section("Owner").find_element(by().NAME, "owner").get_attribute("value"), "Alex")
        self.section("Owner").find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        wait_for(self.b, lambda: self.r.option("tqconfig.general.owner") == "Alex", 10, "the owner in UCI")

    def test_leaving_a_page_with_typed_values_asks_first(self):
        self.go("system")
        self.fill(self.section("Owner"), "owner", "Typed, not saved")
        self.b.execute_script("location.hash = '#lan'")
        dialog = wait_for(self.b, lambda: self.el("dialog[open]"), 10, "the question")
        self.assertIn("not saved", dialog.text)
        dialog.find_elements(by().TAG_NAME, "button")[0].click()  # stay
        self.assertTrue(self.b.current_url.endswith("#system"))
        self.assertEqual(self.section("Owner").find_element(by().NAME, "owner").get_attribute("value"), "Typed, not saved")
        self.b.execute_script("location.hash = '#lan'")
        self.confirm()
        self.wait_view("lan")

    def test_password_strength_beside_the_length_rule(self):
        self.go("system")
        card = self.section("Administrator password")
        hint = lambda: card.find_element(by().CSS_SELECTOR, "small").text  # noqa: E731
        self.assertEqual(hint(), "At least 5 characters.")
        for typed, word in (("abcde", "weak"), ("abcde123", "fair"), ("Abcde-12345!", "strong")):
            self.fill(card, "newpwd", typed)
            self.assertEqual(hint(), "At least 5 characters. Strength: %s." % word)
        self.fill(card, "newpwd", "")
        self.go("overview")

    def test_an_unset_time_zone_is_to_be_chosen_and_nothing_is_sent_before(self):
        self.r.uci("delete", "system.@system[0].zonename")
        self.r.uci("commit", "system")
        self.go("overview")
        self.go("system")
        card = self.section("Time")
        self.assertEqual(card.find_element(by().NAME, "timezone").get_attribute("value"), "")
        self.b.execute_script("window.__sent = []")
        card.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        time.sleep(0.5)
        self.assertEqual([p for p, _ in self.b.execute_script("return window.__sent")
                          if "timezone/set" in p], [])
        self.assertNotIn("null", card.text)

    def test_internet_page_in_access_point_mode_shows_no_null(self):
        self.r.uci("set", "tqconfig.bridge=bridge")
        self.r.uci("set", "tqconfig.bridge.mode=ap")
        self.r.uci("commit", "tqconfig")
        try:
            self.go("overview")
            self.go("internet")
            self.assertNotIn("null", self.el("#view").text)
            self.assertEqual(self.b.find_elements(by().NAME, "proto"), [])
        finally:
            self.r.uci("set", "tqconfig.bridge.mode=router")
            self.r.uci("commit", "tqconfig")
            self.go("overview")

    def test_a_blocked_device_off_the_network_can_be_unblocked(self):
        gone = "02:00:00:00:00:99"
        self.r.login(PASSWORD)
        self.assertEqual(self.r.api("/client/block", {"mac": gone, "disable": "true"})["code"], 0)
        self.go("overview")
        self.go("clients")
        blocked = self.el("#view ul[aria-label='Blocked devices']")
        self.assertIn(gone, blocked.text)
        self.assertIn("(not on the network)", blocked.text)
        blocked.find_element(by().CSS_SELECTOR, "button[aria-label$='(%s)']" % gone).click()
        self.wait_text(self.el("#view"), "no longer blocked")
        self.assertNotIn(gone, self.r.uci("show", "tq_firewall")[1])
        self.assertIn("No device is blocked.", self.el("#view ul[aria-label='Blocked devices']").text)

    def test_a_new_lan_address_is_confirmed_from_the_new_address(self):
        self.go("lan")
        card = self.section("Change the address")
        self.fill(card, "newip", "192.0.2.77")
        card.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        link = wait_for(self.b, lambda: card.find_element(by().LINK_TEXT, "Open the new address"), 20, "the link")
        href = link.get_attribute("href")
        self.assertRegex(href, r"^http://192\.0\.2\.77:%d/#confirm=[0-9a-f]{32}$" % self.r.port)
        self.assertEqual(self.r.option("network.lan.ipaddr"), "192.0.2.77")
        # The simulated router answers on the test's address only: the page there is opened here.
        self.b.get("about:blank")
        self.b.get(self.origin() + "/" + href.split("/", 3)[3])
        self.wait_view("overview")
        self.assertIn("keeps the change", self.el("#view").text)
        self.assertNotIn("confirm=", self.b.current_url)
        self.assertFalse(os.path.exists(self.r.path("tmp/tq_rollback")))
        self.assertEqual(self.r.option("network.lan.ipaddr"), "192.0.2.77")
        self.r.uci("set", "network.lan.ipaddr=192.0.2.1")
        self.r.uci("commit", "network")

    def test_every_page_fits_360_px_and_loads_no_file_twice(self):
        self.open_interface("overview")
        self.wait_view("overview")
        for page in PAGES + PAGES:
            with self.subTest(page=page):
                self.go(page)
                widths = self.b.execute_script(
                    "const e = document.documentElement; return [e.scrollWidth, e.clientWidth]")
                self.assertLessEqual(widths[0], widths[1], "%s scrolls sideways" % page)
                self.assertEqual(self.cut_off(), [])
                self.assertEqual(console_errors(self.b), [])
        files = [u for u in self.resources() if "/api/" not in u]
        self.assertEqual(sorted(set(f for f in files if files.count(f) > 1)), [])
        self.assertIn(self.origin() + "/pages/system.js", files)

    def test_every_documented_failure_of_every_call_has_a_sentence(self):
        doc = apidoc.load()[0]
        calls = set()
        for root, _, names in os.walk(os.path.join(harness.REPO, "web")):
            for n in names:
                if n.endswith(".js"):
                    with open(os.path.join(root, n), encoding="utf-8") as f:
                        calls |= set(re.findall(r'"(/[a-z_/]+)"', f.read()))
        calls &= set(doc["paths"])
        self.assertGreater(len(calls), 60)
        answers = [(path, answer) for path in sorted(calls) for answer in documented_failures(doc, path)]
        # In both languages: a sentence of the table, not the bare key of a missing one.
        missing = self.b.execute_async_script("""
            const done = arguments[arguments.length - 1];
            Promise.all([import("/api.js"), import("/i18n.js")]).then(([m, i]) => {
              const out = [];
              for (const lang of ["CN", "EN"]) {
                i.setLang(lang);
                for (const [p, a] of arguments[0]) {
                  const s = m.known(p, a);
                  if (s === null || /^a\\.\\w+$/.test(s)) out.push([lang, p, a, s]);
                }
              }
              done(out);
            }, e => done(String(e)));""", answers)
        self.assertEqual(missing, [])


def documented_failures(doc, path):
    """A sample answer for every failure its entry documents (code < 0, or a "msg")."""
    op = doc["paths"][path].get("get") or doc["paths"][path]["post"]
    schema = op["responses"]["200"]["content"].get("application/json", {}).get("schema", {})
    out = []
    for branch in schema.get("anyOf", []):
        ref = branch.get("$ref", "")
        if ref.endswith("/NoCookie"):
            out.append({"code": -2, "msg": " please open browser cookie permissions"})
        if ref.endswith("/NoSuchApi") or ref.endswith("/Refused"):
            out.append({"code": -3})
        if ref.endswith("/Refused"):
            out.append({"code": -1, "msg": "not logged in"})
        props = branch.get("properties", {})
        code, msg = props.get("code", {}), props.get("msg")
        codes = [code["const"]] if "const" in code else code.get("enum", [])
        if code.get("type") == "integer":
            codes = [-1234]  # any code of the join without a text
        if msg is None:
            msgs = [None]
        elif "const" in msg:
            msgs = [msg["const"]]
        elif "enum" in msg:
            msgs = msg["enum"]
        elif "pattern" in msg:
            msgs = [msg["pattern"].strip("^$").replace(".*", "x")]
        else:
            msgs = ["some text of the router"]
        for c in codes:
            for m in msgs:
                if c < 0 or m is not None:
                    out.append({"code": c, "msg": m} if m is not None else {"code": c})
    return out


def table(name):
    """A language table of web/: {key: sentence}, in the file's order."""
    with open(os.path.join(harness.REPO, "web", "text-%s.js" % name), encoding="utf-8") as f:
        body = f.read().split("export default `\n", 1)[1].split("`;", 1)[0]
    return dict(line.split(" ", 1) for line in body.splitlines() if line and not line.startswith("#"))


TABLES = {"EN": table("en"), "CN": table("cn")}


def text(lang, key, *args):
    """The sentence of key in lang, as the interface's t() fills it."""
    return re.sub(r"\{(\d)\}", lambda m: str(args[int(m.group(1))]), TABLES[lang][key])


def part(lang, key, i, *args):
    """The text before (i = 0) or after (i = 1) the last argument of the sentence."""
    return text(lang, key, *args, "\0").split("\0")[i]


# Every form of every page as a person fills it, by its visible labels: (page, card, steps,
# requests that must leave in this order (path, members they carry), UCI options after
# (a key without a dot: a text in `uci show` of that package), the sentence that must stay).
# Labels, buttons, cards and sentences are table keys, or (key, arguments...), or
# functions of the language; the table runs in English and in Chinese.
# Steps: ("fill", label, text), ("choose", label, value), ("tick", label, on), ("press", button).
NEW_PASSWORD = "Tr0ub4dor&3x"
LANGUAGE_ROWS = [
    ("system", "lg.language", [("choose", "lg.language", code), ("press", "save")],
     [("/router/language/set", {"language": code})],
     {"tqconfig.general.language": code, "luci.main.lang": "zh_cn" if code == "CN" else "en"},
     # Said once the page speaks the new language.
     lambda lang, code=code: text(code, "saved"))
    for code in ("CN", "EN")]
FORMS = [
    ("system", "o.owner", [("fill", "s.ownername", HOSTILE), ("press", "save")],
     [("/router/user/set", {"owner": HOSTILE})], {"tqconfig.general.owner": HOSTILE}, "saved"),
    ("system", "s.time", [("choose", "s.tz", "Europe/Berlin"), ("tick", "s.autotz", False), ("press", "save")],
     [("/router/timezone/set", {"timezone": "Europe/Berlin", "autotimezoneenabled": "false"})],
     {"system.@system[0].zonename": "Europe/Berlin"}, "saved"),
    *LANGUAGE_ROWS,
    ("system", "s.cloudt", [("tick", "s.cloud", True), ("press", "save")],
     [("/cloud/ctrl/set", {"enable": "true"})], {"tqconfig.cloud.enable": "1"}, "saved"),
    ("system", "s.mac", [("tick", "rb", True), ("fill", "s.other", "02:11:22:33:44:56"), ("press", "s.usemac")],
     [("/router/mac/clone", {"newmac": "02:11:22:33:44:56"}), ("/router/mac/get", {})],
     {"network.wan.macaddr": "02:11:22:33:44:56"}, lambda lang: text(lang, "s.inuse") + "\n02:11:22:33:44:56"),
    # The second change through the same form, now under a checkpoint.
    ("system", "s.mac", [("tick", "rb", False), ("fill", "s.other", "02:11:22:33:44:58"), ("press", "s.usemac")],
     [("/rollback/checkpoint", {"change": "mac"}), ("/router/mac/clone", {"newmac": "02:11:22:33:44:58"}),
      ("/rollback/confirm", {}), ("/router/mac/get", {})],
     {"network.wan.macaddr": "02:11:22:33:44:58"}, ("s.wanmac", "02:11:22:33:44:58")),
    ("system", "s.admin", [("fill", "s.old", PASSWORD), ("fill", "s.new", NEW_PASSWORD),
                           ("fill", "s.again", NEW_PASSWORD), ("press", "s.change")],
     [("/router/changeadminpwd", {"oldpwd": PASSWORD, "newpwd": NEW_PASSWORD})],
     {"tqconfig.general.password": hashlib.sha256(NEW_PASSWORD.encode()).hexdigest()}, "s.changed"),
    ("system", "s.admin", [("fill", "s.old", NEW_PASSWORD), ("fill", "s.new", PASSWORD),
                           ("fill", "s.again", PASSWORD), ("press", "s.change")],
     [("/router/changeadminpwd", {"oldpwd": NEW_PASSWORD, "newpwd": PASSWORD})],
     {"tqconfig.general.password": hashlib.sha256(PASSWORD.encode()).hexdigest()}, "s.changed"),
    ("internet", "i.type", [("press", "i.detect")], [("/wan/access/get", {})], {},
     lambda lang: part(lang, "i.offers", 0)),
    ("internet", "i.type", [("choose", "i.type", "pppoe"), ("fill", "i.user", "jo@isp"),
                            ("fill", "lg.pwd", "ppp-secret"), ("tick", "rb", True), ("press", "i.save")],
     [("/wan/access/set", {"proto": "pppoe", "username": "jo@isp", "password": "ppp-secret"})],
     {"network.wan.proto": "pppoe", "network.wan.username": "jo@isp"}, "i.restart"),
    ("internet", "i.type", [("choose", "i.type", "dhcp"), ("tick", "rb", False), ("press", "i.save")],
     [("/rollback/checkpoint", {"change": "wan"}), ("/wan/access/set", {"proto": "dhcp"}), ("/rollback/confirm", {})],
     {"network.wan.proto": "dhcp"}, "rb.ok"),
    ("internet", "DNS", [("tick", "i.dman", True), ("fill", "dns", "192.0.2.53"), ("press", "i.dsave")],
     [("/dns/set", {"manual_dns": "true", "auto_dns": "false", "dns1": "192.0.2.53"})], {}, "saved"),
    ("internet", "DNS", [("tick", "i.dauto", True), ("press", "i.dsave")],
     [("/dns/set", {"auto_dns": "true", "manual_dns": "false"})], {}, "saved"),
    ("wireless", lambda lang: text(lang, "w.radio", text(lang, "ghz", "2.4")), [("choose", "w.ch", "11"), ("press", "w.save")],
     [("/ap/update", {"radio": "radio0", "channel": "11"})], {"wireless.radio0.channel": "11"}, "saved"),
    ("wireless", lambda lang: text(lang, "w.radio", text(lang, "ghz", "2.4")),
     [("tick", "w.bydriver", False), ("fill", "w.power", "12"), ("press", "w.save")],
     [("/radio/txpower/set", {"device": "radio0", "txpower": "12"})], {"wireless.radio0.txpower": "12"}, "saved"),
    ("wireless", lambda lang: text(lang, "w.ap", text(lang, "ghz", 5)), [("fill", "w.ssid", "Attic"), ("press", "w.apsave")],
     [("/rollback/checkpoint", {"change": "ap"}), ("/ap/update", {"newssid": "Attic"}), ("/rollback/confirm", {})],
     {"wireless": "ssid='Attic'"}, "rb.ok"),
    ("wireless", "w.rep", [("press", "w.scan")], [("/repeater/scan", {})], {}, lambda lang: part(lang, "w.n", 1)),
    ("mode", "m.hw", [("choose", "m.when", "off"), ("press", "save")],
     [("/router/switch/set", {"mode": "off"})], {}, "saved"),
    ("firmware", "f.autotitle", [("tick", "f.auto", True), ("fill", "f.at", "03:30"), ("press", "save")],
     [("/firmware/autoupgrade/set", {"enable": "true", "time": "03:30"})], {}, "saved"),
    ("lan", "l.title", [("fill", "l.addr", "192.0.2.1"), ("tick", "rb", True), ("press", "l.title")],
     [("/router/setlanip", {"newip": "192.0.2.1"})], {"network.lan.ipaddr": "192.0.2.1"},
     lambda lang: part(lang, "l.restart", 0, "192.0.2.1")),
]


def say(lang, what):
    """The text of a FORMS entry in lang: a table key, (key, arguments...), a function of
    the language, or a text of the router's own (not a key)."""
    if callable(what):
        return what(lang)
    if isinstance(what, tuple):
        return text(lang, *what)
    return text(lang, what) if what in TABLES[lang] else what


class Forms(WebCase):
    """Every form, driven as a person would, in both languages; the router's state checked
    after each."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.b.get_log("browser")

    def step(self, lang, card, kind, label, value=None):
        label = say(lang, label)
        if kind == "press":
            b = [b for b in card.find_elements(by().TAG_NAME, "button") if b.text.strip() == label and b.is_displayed()]
            self.assertTrue(b, "no button %r in the card" % label)
            self.b.execute_script("arguments[0].scrollIntoView({block: 'center'})", b[0])
            b[0].click()
            return
        el = self.field(card, label)
        self.b.execute_script("arguments[0].scrollIntoView({block: 'center'})", el)
        if kind == "fill" and el.get_attribute("type") in ("time", "number"):
            self.b.execute_script("arguments[0].value = arguments[1];"
                                  "arguments[0].dispatchEvent(new Event('input', {bubbles: true}))", el, value)
        elif kind == "fill":
            el.clear()
            el.send_keys(value)
        elif kind == "choose":
            from selenium.webdriver.support.ui import Select
            Select(el).select_by_value(value)
        elif kind == "tick" and el.is_selected() != value:
            el.click()

    def run_forms(self, lang):
        # The language rows end in the language of the run.
        at = FORMS.index(LANGUAGE_ROWS[0])
        rows = FORMS if lang == "EN" else FORMS[:at] + LANGUAGE_ROWS[::-1] + FORMS[at + len(LANGUAGE_ROWS):]
        for page, title, steps, requests, uci, says in rows:
            with self.subTest(lang=lang, page=page, card=title, steps=steps):
                if self.b.execute_script("return location.hash") != "#" + page:
                    self.go(page)
                card = self.section(say(lang, title))
                self.sent()
                for step in steps:
                    self.step(lang, card, *step)
                says = say(lang, says)
                self.wait_text(card, says, 45)
                time.sleep(1.5)  # the sentence stays
                self.assertIn(says, card.text)
                sent = [(p, m) for p, m in self.sent() if p in {path for path, _ in requests}]
                self.assertEqual([p for p, _ in sent], [p for p, _ in requests])
                for (path, members), (_, got) in zip(requests, sent):
                    self.assertEqual({k: got.get(k) for k in members}, members, path)
                for key, value in uci.items():
                    if "." in key:
                        self.assertEqual(self.r.option(key), value, key)
                    else:
                        self.assertIn(value, self.r.uci("show", key)[1])
                self.assertEqual(console_errors(self.b), [])

    def test_every_form_in_both_languages(self):
        self.run_forms("EN")
        # No transmit power was set with the channel.
        self.assertEqual([c for c in self.r.commands() if "txpower" in c], ["iw phy0 set txpower limit 1200"])
        # The same forms in Chinese, from the settings the English run left.
        self.r.uci("set", "tqconfig.general.language=CN")
        self.r.uci("commit", "tqconfig")
        self.r.uci("set", "wireless.radio0.channel=auto")
        self.r.uci("delete", "wireless.radio0.txpower")
        self.r.uci("commit", "wireless")
        self.b.get("about:blank")
        self.open_interface("system")
        self.wait_view("system")
        self.assertEqual(self.b.execute_script("return document.documentElement.lang"), "zh-Hans")
        self.run_forms("CN")


class Languages(WebCase):
    """English and Simplified Chinese: the stored code decides, the login page switches."""

    def test_both_tables_have_the_same_keys_and_every_key_used_is_in_them(self):
        en, cn = list(TABLES["EN"]), list(TABLES["CN"])
        self.assertEqual(en, cn)
        for lang, tab in TABLES.items():
            with self.subTest(lang=lang):
                self.assertEqual([k for k, v in tab.items() if not v.strip()], [])
                self.assertEqual(sorted(set(tab) - set(TABLES["EN"])), [])
                # The same arguments in both languages.
                self.assertEqual({k: sorted(set(re.findall(r"\{\d\}", v))) for k, v in tab.items()},
                                 {k: sorted(set(re.findall(r"\{\d\}", v))) for k, v in TABLES["EN"].items()})
        used = set()
        for root, _, names in os.walk(os.path.join(harness.REPO, "web")):
            for n in names:
                if n.endswith(".js") and not n.startswith("text-"):
                    with open(os.path.join(root, n), encoding="utf-8") as f:
                        code = f.read()
                    # t("key"), t(cond ? "key" : "key"), and the keys api.js gives for answers.
                    used |= set(re.findall(r'\bt\("([^"]+)"', code))
                    used |= {k for pair in re.findall(r'\bt\([^()"]*\? "([^"]+)" : "([^"]+)"\)', code) for k in pair}
                    used |= set(re.findall(r': "(a\.[a-z0-9]+)",', code))
        self.assertEqual(sorted(used - set(en)), [])

    def test_the_login_page_switches_at_once_and_every_page_fits_in_chinese(self):
        self.el("#logout").click()
        self.wait_view("login")
        from selenium.webdriver.support.ui import Select
        Select(self.el("[name=language]")).select_by_value("CN")
        self.assertEqual(self.el("#view h1").text, "登录")
        self.assertEqual(self.b.execute_script("return document.documentElement.lang"), "zh-Hans")
        wait_for(self.b, lambda: self.r.option("tqconfig.general.language") == "CN", 10, "CN stored")
        self.assertEqual(self.r.option("luci.main.lang"), "zh_cn")
        self.submit_password(PASSWORD)
        self.wait_view("overview")
        self.assertEqual(self.el("#nav a").text, "概览")
        for page in PAGES:
            with self.subTest(page=page):
                self.go(page)
                widths = self.b.execute_script(
                    "const e = document.documentElement; return [e.scrollWidth, e.clientWidth]")
                self.assertLessEqual(widths[0], widths[1], "%s scrolls sideways" % page)
                self.assertEqual(self.cut_off(), [])
        # A new visit speaks the stored language before any login.
        self.b.get("about:blank")
        self.open_interface()
        self.wait_view("overview")
        self.assertEqual(self.b.title, "概览 – 路由器")
        self.go("system")
        card = self.section(text("CN", "lg.language"))
        self.choose(card, "language", "EN")
        card.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        self.wait_text(card, "Saved.")
        self.assertEqual((self.r.option("tqconfig.general.language"), self.r.option("luci.main.lang")), ("EN", "en"))
        self.assertEqual(self.el("#nav a").text, "Overview")
        self.assertEqual(console_errors(self.b), [])


class Firmware(WebCase):
    """Upload, verify and flash; the router then goes away and comes back on its port."""

    IMAGE = bytes(range(256)) * (4 * 4096)  # 4 MiB

    @classmethod
    def setUpClass(cls):
        cls.srv = FirmwareServer()
        cls.srv.publish("/firmware/alder/v1", "4.3-2000\tfw.bin\t%s\t%d\n" % (md5(cls.IMAGE), len(cls.IMAGE)))
        cls.env = {"TQ_FIRMWARE_SERVER_BASE": cls.srv.base}
        try:
            super().setUpClass()
        except BaseException:
            cls.srv.close()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.srv.close()

    def test_online_check_says_which_version_is_available_and_it_stays(self):
        self.go("firmware")
        card = self.section("Online")
        self.button("Check for new firmware").click()
        self.wait_text(card, "Version 4.3-2000 is available.")
        time.sleep(1.5)
        self.assertIn("Version 4.3-2000 is available.", card.text)
        self.assertIn("Upgrade now", card.text)

    def test_upload_verify_flash_then_wait_for_the_router(self):
        image = os.path.join(self.profile, "fw.bin")
        with open(image, "wb") as f:
            f.write(self.IMAGE)
        self.go("firmware")
        card = self.section("Upload an image")
        card.find_element(by().NAME, "file").send_keys(image)
        card.find_element(by().CSS_SELECTOR, "button[type=submit]").click()
        self.wait_text(card, "Ready to flash")
        self.assertEqual(self.b.execute_script("return arguments[0].querySelector('progress').value", card), 1)
        self.assertIn("Upload\n100 %", card.text)
        self.assertIn("4.3-2000", card.text)
        self.assertEqual(self.r.read_bytes("tmp/firmware.img"), self.IMAGE)
        self.r.clear_commands()
        self.button("Flash this image").click()
        self.confirm()
        self.r.wait_command(r"^sysupgrade ")
        self.assertIn("sysupgrade -c %s/tmp/firmware.img" % self.r.root, self.r.commands())
        self.wait_view("restarting")
        # The router goes away and answers again on the same address.
        port = self.r.port
        self.r.stop()
        self.wait_text(self.el("#view"), "The router is away")
        free_port = harness._free_port
        harness._free_port = lambda: port
        try:
            self.r.start()
        finally:
            harness._free_port = free_port
        self.wait_view("overview", 30)


class Headers(unittest.TestCase):
    """What lighttpd sends with the interface's files, and that api's answers keep theirs."""

    def test_files_carry_the_policy_and_revalidate_by_etag(self):
        with Router() as r:
            for path in ("/", "/app.js", "/pages/wireless.js", "/style.css"):
                with self.subTest(path=path):
                    resp = r.get(path, cookies=False)
                    self.assertEqual(resp.status, 200)
                    csp = resp.headers.get("Content-Security-Policy")
                    for rule in ("default-src 'none'", "script-src 'self'", "style-src 'self'",
                                 "connect-src 'self'", "frame-ancestors 'none'"):
                        self.assertIn(rule, csp)
                    self.assertNotIn("unsafe", csp)
                    self.assertEqual(resp.headers.get("X-Frame-Options"), "DENY")
                    self.assertEqual(resp.headers.get("Cache-Control"), "no-cache")
                    again = r.get(path, headers={"If-None-Match": resp.headers["ETag"]}, cookies=False)
                    self.assertEqual(again.status, 304)
            answer = r.get("/api/router/hello")
            self.assertEqual(answer.headers.get_all("Cache-Control"), ["no-store"])
            self.assertIsNone(answer.headers.get("Content-Security-Policy"))
