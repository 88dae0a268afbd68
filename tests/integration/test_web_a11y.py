"""The web interface under axe-core (tests/npm, installed by scripts/deps test) in the test
browser: every page, the login and first start, the scan list, the join form and a
confirmation and the restarting view, in the light and the dark colour scheme; no finding
of impact "serious" or "critical" may remain. TQ_AXE_ALL=1 prints every finding, the lesser
ones and those axe could not decide too."""

import os
import unittest

import harness
from browser import console_errors, wait_for
from harness import tool_output
from test_web import PAGES, PASSWORD, WebCase, by

AXE = os.path.join(harness.REPO, "tests", "npm", "node_modules", "axe-core", "axe.min.js")
SCHEMES = ("light", "dark")
BLOCKING = ("serious", "critical")


def axe_source():
    try:
        with open(AXE, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise AssertionError("axe-core is missing (%s): run scripts/deps test, which installs "
                             "tests/npm/package-lock.json into tests/npm/node_modules" % e)


class Accessibility(WebCase):
    log_in = False

    @classmethod
    def setUpClass(cls):
        cls.axe = axe_source()
        super().setUpClass()

    def scheme(self, name):
        self.b.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": name}]})

    def check(self, state):
        """Runs axe on the document as it is now, in each colour scheme."""
        # The driver's scripts run outside the page's Content-Security-Policy; axe stays
        # in the document until the next full load.
        if not self.b.execute_script("return typeof axe === 'object'"):
            self.b.execute_script(self.axe)
            # A checker that runs no rule would pass everything: it must see this button.
            probe = self.b.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const b = document.body.appendChild(document.createElement("button"));
                axe.run(b, {runOnly: ["button-name"]}).then(r => { b.remove(); done(r.violations.length); },
                                                          e => { b.remove(); done(String(e)); });""")
            self.assertEqual(probe, 1, "axe did not find an unnamed button")
        for scheme in SCHEMES:
            self.scheme(scheme)
            found = self.b.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const brief = (list) => list.map(v => ({id: v.id, impact: v.impact, help: v.help,
                    nodes: v.nodes.map(n => n.target.join(" ") + ": " + n.failureSummary)}));
                axe.run(document).then(r => done([brief(r.violations), brief(r.incomplete)]),
                                       e => done(String(e)));""")
            self.assertIsInstance(found, list, "axe did not run: %s" % found)
            found, unsure = found
            if os.environ.get("TQ_AXE_ALL"):
                print("\n%s (%s colours):" % (state, scheme),
                      *["%s %s %s" % (v["impact"], v["id"], v["nodes"]) for v in found],
                      *["undecided %s %s %s" % (v["impact"], v["id"], v["nodes"]) for v in unsure], sep="\n  ")
            bad = [v for v in found if v["impact"] in BLOCKING]
            self.assertEqual(bad, [], "axe on %s (%s colours)" % (state, scheme))
        self.scheme("light")
        self.assertEqual(console_errors(self.b), [])

    def test_every_view_has_no_serious_finding(self):
        self.open_interface()
        self.wait_view("login")
        self.check("first start")
        self.submit_password(PASSWORD, first=True)
        self.wait_view("overview")

        self.el("#logout").click()
        self.wait_view("login")
        self.submit_password("wrong-password")
        self.wait_text(self.el("#view form"), "The password is wrong.")
        self.check("login with its error")
        self.submit_password(PASSWORD)
        self.wait_view("overview")

        for page in PAGES:
            with self.subTest(page=page):
                self.go(page)
                self.check(page)

        self.go("internet")
        card = self.section("Connection type")
        self.choose(card, "proto", "static")
        self.el("#dns-manual").click()
        self.check("internet with a static address and manual DNS")
        self.choose(card, "proto", "pppoe")
        self.check("internet with PPPoE")

        self.r.set_answer("iw", tool_output("iw-scan-sta.txt"), args="dev wlan-sta scan")
        self.go("wireless")
        self.button("Scan for networks").click()
        join = wait_for(self.b, lambda: self.button("Join"), 30, "a Join button")
        self.check("wireless with the scan list")
        self.b.execute_script("arguments[0].scrollIntoView()", join)
        join.click()
        wait_for(self.b, lambda: self.el("#view h3 + form"), 10, "the join form")
        self.check("wireless with the join form")

        self.go("system")
        self.button("Restart the router").click()
        dialog = wait_for(self.b, lambda: self.el("dialog[open]"), 10, "the confirmation")
        self.check("the confirmation")
        dialog.find_elements(by().TAG_NAME, "button")[-1].click()
        self.wait_view("restarting")
        self.check("the restarting view")


if __name__ == "__main__":
    unittest.main()
