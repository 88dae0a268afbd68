"""The API reference docs/api.yaml: it matches the API table, and the router serves it."""

import re
import unittest

import apidoc
import harness


class ReferenceMatchesTheTable(unittest.TestCase):
    def test_every_table_path_has_an_entry_and_no_entry_is_extra(self):
        doc = apidoc.load()[0]
        table = apidoc.table_paths()
        self.assertEqual(len(table), 78)
        self.assertEqual(sorted(set(table) - set(doc["paths"])), [], "table paths without an entry")
        self.assertEqual(sorted(set(doc["paths"]) - set(table)), [], "entries the table lacks")

    def test_entries_carry_the_tables_method_word(self):
        doc = apidoc.load()[0]
        rx = re.compile(r'^\s*TQ_(?:ENDPOINT|PENDING)\(\s*"([^"]*)",\s*"([^"]*)"')
        with open(apidoc.ENDPOINTS_DEF, encoding="utf-8") as f:
            words = {m.group(1): m.group(2) for m in map(rx.match, f) if m}
        for path, word in words.items():
            ops = doc["paths"][path]
            self.assertEqual(sorted(ops), sorted(word.split("|")), path)
            for op in ops.values():
                self.assertEqual(op["x-method-word"], word, path)
                self.assertIn(op["x-login"], ("required", "never", "once-configured"), path)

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

    def test_api_docs_is_the_reference_file(self):
        resp = self.r.get("/api-docs/api.yaml")
        self.assertEqual(resp.status, 200)
        with open(apidoc.DOC, "rb") as f:
            self.assertEqual(resp.body, f.read())


if __name__ == "__main__":
    unittest.main()
