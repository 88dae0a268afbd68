"""Request decoding through lighttpd: every parameter source reaching a handler, uploads
saved into /tmp with their derived entries, and no upload for a refused request."""

import os
import stat
import unittest
from collections import OrderedDict

from harness import TEST_PLUGINS, RouterCase

ECHO = "/api/test/echo"  # a test plug-in answering {"input": <its input object>}


def setup(r):
    r.install_plugin("tqtest_a.so")


class Decoding(RouterCase):
    root_setup = staticmethod(setup)

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(TEST_PLUGINS, "tqtest_a.so")):
            raise AssertionError("test plug-in missing: build the tests/plugins targets first")
        super().setUpClass()

    def uploads(self):
        return sorted(n for n in os.listdir(self.r.path("tmp")) if n.startswith("q_"))

    def echo(self, **kwargs):
        answer = self.r.post(ECHO, **kwargs).json()
        self.assertEqual(answer.get("code"), 0, answer)
        return answer["input"]

    def test_cookies_body_and_query_string_arrive_decoded_in_that_order(self):
        cookie = "QSESSIONID=%s; lang=en" % self.r.cookies["QSESSIONID"]
        resp = self.r.request(
            "POST", ECHO + "?b=%41+c&flag",
            body=b"pwd=a%2Bb%26c+d& sp =+1+&&last",
            headers={"Content-Type": "application/x-www-form-urlencoded"}, cookies=cookie)
        got = resp.json()["input"]
        self.assertEqual(list(got.items()), [
            ("QSESSIONID", self.r.cookies["QSESSIONID"]), ("lang", "en"),
            ("pwd", "a+b&c d"), ("sp", " 1 "), ("", ""), ("last", ""),
            ("b", "A c"), ("flag", ""),
            ("REMOTE_ADDR", "127.0.0.1")])

    def test_a_file_upload_is_saved_whole_with_its_derived_entries(self):
        image = bytes(range(256)) * 300 + b"\r\n--not-the-boundary\r\n"
        got = self.echo(data={"mode": "keep"},
                        files={"file": ("C:\\dir\\fw.bin", image, "application/x-binary")})
        saved = got["file"]
        self.assertRegex(saved, r"^/tmp/q_[A-Za-z0-9]{6}$")
        self.assertEqual(OrderedDict((k, v) for k, v in got.items() if k != "QSESSIONID"),
                         OrderedDict([
                             ("_Q_UPLOAD_BASEPATH", "/tmp"), ("_Q_UPLOAD_CLEAROLD", "1"),
                             ("mode", "keep"), ("file", saved),
                             ("file.length", str(len(image))), ("file.filename", "fw.bin"),
                             ("file.contenttype", "application/x-binary"),
                             ("file.savepath", saved), ("REMOTE_ADDR", "127.0.0.1")]))
        self.assertEqual(self.r.read_bytes(saved), image)
        self.assertEqual(stat.S_IMODE(os.stat(self.r.path(saved)).st_mode), 0o644)

        # The next multipart request removes it; a quoted boundary and an empty value.
        body = (b'--xyz\r\nContent-Disposition: form-data; name="empty"\r\n\r\n\r\n'
                b'--xyz\r\nContent-Disposition: form-data; name="f"; filename="a/b.txt"\r\n'
                b'\r\nhello\r\n--xyz--\r\n')
        got = self.r.request("POST", ECHO, body=body, headers={
            "Content-Type": 'multipart/form-data; boundary="xyz"'}).json()["input"]
        self.assertEqual((got["empty"], got["f.filename"], got["f.contenttype"]),
                         ("", "a/b.txt", ""))
        self.assertEqual(self.uploads(), [os.path.basename(got["f"])])
        self.assertEqual(self.r.read_bytes(got["f"]), b"hello")

    def test_a_request_the_gate_refuses_writes_and_removes_no_upload(self):
        self.r.write("tmp/q_left01", b"earlier upload")
        before = self.uploads()
        for cookies in (None, "QSESSIONID=000000000000000000"):
            resp = self.r.post(ECHO, files={"file": ("fw.bin", b"x" * 4096)}, cookies=cookies)
            self.assertEqual(resp.json()["code"], -1)
        self.assertEqual(self.uploads(), before)


if __name__ == "__main__":
    unittest.main()
