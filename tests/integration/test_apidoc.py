"""The API reference docs/api.yaml: it matches the API table, and the router serves it."""

import re
import socket
import unittest

import apidoc
import harness


class ReferenceMatchesTheTable(unittest.TestCase):
    def test_every_table_path_has_an_entry_and_no_entry_is_extra(self):
        doc = apidoc.load()[0]
        table = apidoc.table_paths()
        self.assertEqual(len(apidoc.table_paths(own=False)), 78)
        self.assertEqual(sorted(set(table) - set(doc["paths"])), [], "table paths without an entry")
        self.assertEqual(sorted(set(doc["paths"]) - set(table)), [], "entries the table lacks")

    def test_entries_carry_the_tables_method_word(self):
        doc = apidoc.load()[0]
        rx = re.compile(r'^\s*TQ_(?:ENDPOINT|PENDING)\(\s*"([^"]*)",\s*"([^"]*)"')
        words = {m.group(1): m.group(2) for m in map(rx.match, apidoc.table_rows()) if m}
        for path, word in words.items():
            ops = doc["paths"][path]
            self.assertEqual(sorted(ops), sorted(word.split("|")), path)
            for op in ops.values():
                self.assertEqual(op["x-method-word"], word, path)
                self.assertIn(op["x-login"], ("required", "never", "once-configured"), path)

    def test_every_entry_allows_the_refusals_of_requests_from_elsewhere(self):
        # Requests from another site, or for a Host that does not name the router, are
        # refused on every path, the ones that need no login included.
        for path in apidoc.load()[1]:
            for answer in ({"code": -1, "msg": "not logged in"},
                           {"code": -1, "msg": "host not allowed"}):
                with self.subTest(path=path, answer=answer):
                    apidoc.check_answer(path, answer)

    def test_every_operation_has_its_own_operation_id(self):
        doc = apidoc.load()[0]
        ids = [(path, op.get("operationId")) for path, item in doc["paths"].items()
               for op in item.values()]
        self.assertEqual([path for path, oid in ids if not oid], [], "operations without one")
        names = [oid for _, oid in ids]
        self.assertEqual(len(names), len(set(names)), "operationIds used twice")
    def test_slow_entries_are_the_tables_slow_rows_and_may_answer_busy(self):
        doc = apidoc.load()[0]
        rx = re.compile(r'^\s*TQ_(?:ENDPOINT|PENDING)\(\s*"([^"]*)",.*,\s*([^,]*)\)\s*$')
        slow = {m.group(1) for m in map(rx.match, apidoc.table_rows()) if m and "TQ_SLOW" in m.group(2)}
        marked = {path for path, ops in doc["paths"].items()
                  if any(op.get("x-slow") for op in ops.values())}
        self.assertEqual(sorted(marked), sorted(slow))
        for path in slow:
            apidoc.check_answer("/api" + path, {"msg": "busy", "code": -503})
        with self.assertRaises(AssertionError):
            apidoc.check_answer("/api/router/hello", {"msg": "busy", "code": -503})

    def test_entries_without_input_are_the_tables_rows_that_read_no_member(self):
        doc = apidoc.load()[0]
        rx = re.compile(r'^\s*TQ_(?:ENDPOINT|PENDING)\(\s*"([^"]*)",.*,\s*([^,]*)\)\s*$')
        rows = {m.group(1) for m in map(rx.match, apidoc.table_rows()) if m and "TQ_NO_INPUT" in m.group(2)}
        marked = {path for path, ops in doc["paths"].items()
                  if all(op.get("x-no-input") for op in ops.values())}
        self.assertEqual(sorted(marked), sorted(rows))

    def test_answer_schemas_are_valid_json_schema(self):
        apidoc.check_schemas()

    def test_the_checker_refuses_what_the_reference_does_not_name(self):
        bad = [
            ("/api/router/hello", {"init": False, "connected": True, "configured": "0", "code": 0}),
            ("/api/router/hello", {"connected": True, "init": False, "configured": False, "code": 0}),
            ("/api/router/login", {"code": 0, "token": "t", "extra": 1}),
            ("/api/router/login", {"code": -9, "msg": "wrong pwd"}),
            ("/api/router/status", {"ip_addr": "192.0.2.1", "msg": "lan not ready", "code": -99}),
            ("/api/router/logout", {"code": -77}),
            ("/api/some/plugin", {"code": "0"}),
            ("/api/router/model", {"code": 0, "model": "alder", "api": "/router/model", "x": 1}),
            ("/api/repeater/join", {"msg": "internal error", "code": -100}),
            ("/api/wan/access/set", {"proto": "dhcp", "msg": "internal error", "code": -500}),
        ]
        for path, answer in bad:
            with self.subTest(path=path, answer=answer), self.assertRaises(AssertionError):
                apidoc.check_answer(path, answer)
        good = [
            ("/api/router/login?x=1", {"code": 0, "token": "t"}),
            ("/api/router/info", {"code": -3, "api": "/router/info"}),
            ("/api/some/plugin", {"anything": [1], "code": 5}),
            ("/api/wan/access/set", {"msg": "internal error", "code": -500}),
            ("/api/some/plugin", {"msg": "internal error", "code": -500, "api": "/some/plugin"}),
        ]
        for path, answer in good:
            with self.subTest(path=path, answer=answer):
                apidoc.check_answer(path, answer)


class RouterServesTheReference(harness.RouterCase):
    log_in_first = False

    def test_the_web_servers_own_refusals_are_its_html_pages(self):
        # As the reference says: these never reach api, so they are not JSON.
        with socket.create_connection(("127.0.0.1", self.r.port), timeout=30) as s:
            s.sendall(b"GET /api/router/hello?a=\x01 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      b"Connection: close\r\n\r\n")
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(4096)
                if not chunk:
                    break
                head += chunk
        self.assertTrue(head.startswith(b"HTTP/1.1 400 "), head[:200])
        self.assertIn(b"Content-Type: text/html", head)
        resp = self.r.post("/api/router/hello", data=b"a=" + b"b" * (1024 * 1024),
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((resp.status, resp.headers.get("Content-Type")), (413, "text/html"))

    def test_api_docs_is_the_reference_file(self):
        resp = self.r.get("/api-docs/api.yaml")
        self.assertEqual(resp.status, 200)
        with open(apidoc.DOC, "rb") as f:
            self.assertEqual(resp.body, f.read())


if __name__ == "__main__":
    unittest.main()
