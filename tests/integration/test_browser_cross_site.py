"""In a real browser (headless Chromium through chromedriver): the administrator logs in on
the router's origin, then a page of another site tries to act with that session."""

import http.server
import json
import shutil
import tempfile
import threading
import time
import unittest

from browser import start_browser
from harness import Router

PASSWORD = "admin1234"

# The router's own page signs in as the web interface does (its script in a file of its
# own: the interface's Content-Security-Policy allows no inline script).
ADMIN_PAGE = """<!doctype html><title>admin</title><script src="admin.js"></script>"""
ADMIN_SCRIPT = """
async function api(path, fields) {
  const init = fields ? {method: "POST", body: new URLSearchParams(fields)} : {};
  return (await fetch("/api" + path, init)).json();
}
async function signIn(pwd) {
  const hello = await api("/router/hello");
  if (!hello.configured) await api("/router/initpwd", {newpwd: pwd});
  return api("/router/login", {pwd: pwd});
}
"""


def admin_page(r):
    r.write("www/admin.html", ADMIN_PAGE)
    r.write("www/admin.js", ADMIN_SCRIPT)


def other_site_pages(router_origin):
    return {
        "/form.html": """<!doctype html><form method="post" action="%s/api/router/reboot">
<input name="now" value="1"></form><script>document.forms[0].submit()</script>""" % router_origin,
        "/navigate.html": """<!doctype html><script>
location.href = "%s/api/router/setlanip?newip=192.168.9.1";</script>""" % router_origin,
        "/fetch.html": """<!doctype html><title>waiting</title><script>
fetch("%s/api/router/setlanip", {method: "POST", credentials: "include",
      body: new URLSearchParams({newip: "192.168.7.1"})})
  .then(r => { document.title = "read:" + r.status; },
        e => { document.title = "sent, answer withheld"; });
</script>""" % router_origin,
    }


class OtherSite(http.server.ThreadingHTTPServer):
    daemon_threads = True


def start_other_site(pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = pages.get(self.path)
            if body is None:
                self.send_error(404)
                return
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = OtherSite(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class BrowserCrossSite(unittest.TestCase):
    def setUp(self):
        self.r = Router(setup=admin_page)
        self.r.__enter__()
        self.addCleanup(self.r.__exit__, None, None, None)
        self.origin = "http://127.0.0.1:%d" % self.r.port
        self.other = start_other_site(other_site_pages(self.origin))
        self.addCleanup(self.other.server_close)
        self.addCleanup(self.other.shutdown)
        profile = tempfile.mkdtemp(prefix="tq-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        self.browser = start_browser(profile)
        self.addCleanup(self.browser.quit)
        self.browser.set_script_timeout(20)
        self.browser.set_page_load_timeout(20)

    def run_in_admin_page(self, script):
        return self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "(async () => %s)().then(done, e => done({error: String(e)}));" % script)

    def shown_json(self):
        from selenium.webdriver.common.by import By
        return json.loads(self.browser.find_element(By.TAG_NAME, "body").text)

    def session_cookie(self):
        return [(c["name"], c["value"], c.get("sameSite"))
                for c in self.browser.get_cookies() if c["name"] == "QSESSIONID"]

    def test_another_site_cannot_act_with_the_administrators_session(self):
        b = self.browser
        b.get(self.origin + "/admin.html")
        answer = self.run_in_admin_page("await signIn(%s)" % json.dumps(PASSWORD))
        self.assertEqual(answer.get("code"), 0, answer)
        self.assertTrue(answer.get("token"))
        cookie = self.session_cookie()
        self.assertEqual(len(cookie), 1, b.get_cookies())
        self.assertEqual(cookie[0][2], "Strict")
        self.assertEqual(self.run_in_admin_page("await api('/router/laninfo')")["code"], 0)
        rc, lan_ip, _ = self.r.uci("get", "network.lan.ipaddr")
        self.assertEqual(rc, 0)
        self.r.clear_commands()

        other = "http://localhost:%d" % self.other.server_address[1]
        # A form posted from the other site: the browser shows api's refusal.
        b.get(other + "/form.html")
        self.wait_for(lambda: b.current_url.startswith(self.origin + "/api/router/reboot"))
        self.assertEqual(self.shown_json(), {"code": -1, "msg": "not logged in"})
        # A link with a query string that would change the LAN address.
        b.get(other + "/navigate.html")
        self.wait_for(lambda: b.current_url.startswith(self.origin + "/api/router/setlanip"))
        self.assertEqual(self.shown_json(), {"code": -1, "msg": "not logged in"})
        # A script's fetch with the browser's credentials.
        b.get(other + "/fetch.html")
        self.wait_for(lambda: b.title != "waiting")
        self.assertEqual(b.title, "sent, answer withheld")

        time.sleep(1.5)  # a reboot would start after "sleep 1;"
        self.assertEqual(self.r.commands(), [])
        self.assertEqual(self.r.uci("get", "network.lan.ipaddr")[1], lan_ip)

        # The router's own page still works with the same session.
        b.get(self.origin + "/admin.html")
        self.assertEqual(self.session_cookie(), cookie)
        answer = self.run_in_admin_page("await api('/router/laninfo')")
        self.assertEqual(answer.get("code"), 0, answer)

    def wait_for(self, condition, timeout=15):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("browser still at %s (%s)" % (self.browser.current_url,
                                                                   self.browser.title))
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
