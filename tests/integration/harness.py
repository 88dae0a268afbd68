"""Integration-test harness: one simulated router per `Router`, spoken to over HTTP.

    from harness import Router

    with Router(model="alder", setup=None, env=None) as r:
        resp = r.get("/api/router/hello")
        assert resp.status == 200 and resp.json()["code"] == 0

Router(model="alder", setup=None, env=None, start=True, staged=None, http_user=None)
    Creates a fresh root (a temporary directory, from sim/root-template, for that model)
    with `scripts/run --prepare`, calls `setup(r)` if given (the root exists, nothing runs
    yet), then starts `scripts/run --foreground` in its own process group on a free port and
    waits until lighttpd answers (without a request to api: no session is made). api's
    start-up commands (`top -n 1`, ...) are in the command log: clear it before checking. `env` adds variables to the router's environment;
    those named TQ_* reach api (settings such as TQ_PUBLIC_IP_URL1). With start=False call
    r.start() yourself; r.start(wait=False) returns at once; r.wait_exit(timeout) gives
    scripts/run's exit status once it ended. api runs under its service as on the device
    (sim/service runs the package's init script: spawn-fcgi, then api); when api cannot
    start (say, no factory file), lighttpd stays up and answers /api requests with 5xx, and
    scripts/run's output (r.log()) shows "instance ended with status 255". staged: a
    staging root filled by the package's install recipes (scripts/check-openwrt stage), run
    instead of the build's files. http_user: the user lighttpd drops to (the root then
    needs to be readable by it; api's socket is given to it).
    Leaving the `with` block (or r.close()) stops everything the router started (process
    group, then any process still carrying this root in TQ_SYSROOT) and removes the root;
    TQ_KEEP_ROOT=1 keeps it and prints where it is. Routers never closed are closed when
    the test process exits.

HTTP (paths are used exactly as given, e.g. "/api/router/login"):
    r.get(path, params=None, headers=None, cookies=True) -> Response
    r.post(path, data=None, files=None, headers=None, cookies=True, params=None) -> Response
        data: dict or list of pairs (url-encoded; with files: multipart/form-data),
        or bytes/str sent as they are (Content-Type only if given in headers).
        files: dict or list of pairs name -> (filename, content[, content_type]).
    r.request(method, path, body=None, headers=None, cookies=True) -> Response
    cookies: True = send the jar and store Set-Cookie answers in it; False/None = send no
        Cookie header at all; a str = this exact Cookie header; a dict = these cookies.
    r.cookies (dict, the jar), r.clear_cookies()
    Response: .status, .reason, .headers (case-insensitive .get(name), .get_all(name),
        repeated headers kept, iterable as (name, value)), .body (bytes), .text, .json()
        (members in order: OrderedDict).
    r.login(password="admin1234") sets the first administrator password when none is set,
        logs in and keeps the session cookie; returns the login Response; r.token.
    r.api(path, data=None, **kw) -> the JSON answer of r.post("/api" + path, data, **kw).

Root and stubs:
    harness.TOOL_OUTPUT: folder of real tool outputs (iwinfo-scan-empty.txt, ...) to use
        as answers: r.set_answer("iwinfo", tool_output("iwinfo-scan-empty.txt"), ...)
    tool_output(name) -> the text of one of them
    r.root, r.port, r.url(path); r.path(relpath) -> absolute path inside the root
    r.write(relpath, text_or_bytes, mode=None), r.read(relpath) -> str, r.read_bytes(relpath)
    r.commands() -> command-log lines; r.clear_commands();
    r.wait_command(pattern, timeout=5) -> first log line matching the regular expression
        (background commands start after "sleep 1;"), AssertionError when none appears
    r.set_answer(cmd, text, args=None, rc=0, stderr=None, body=None, delay=None): the stub's
        answer for exactly these arguments (list, or a str split on blanks), its answer
        without arguments for args=[], or its default when args is None; body is the file
        wget writes to its -O path; delay, seconds the stub waits before it answers.
    r.set_bridge_macs(rows, bridge="br-lan"): the bridge's address table, rows (port, mac,
        local, ageing seconds): its sysfs file (what api reads) and the matching `brctl
        showmacs` answer; harness.bridge_fdb(rows) and harness.showmacs(rows) give the two.
    r.uci(*args) -> (rc, stdout, stderr): our `uci` command on this root
    r.option(key, missing=None) -> the option's value ("uci get", stripped), missing when unset
    r.install_plugin(lib, as_name=None): copies a plug-in library into usr/lib/tq: a file
        name of the test plug-ins (harness.TEST_PLUGINS) or a path; as_name renames it
    r.run(argv, input=None, timeout=30) -> (rc, stdout, stderr): a command run the way api
        runs it (stubs first on PATH, TQ_SYSROOT = this root); input is str or bytes
    r.restart(): stop and start again on the same root (a new port)
    r.log() -> scripts/run's output and lighttpd's error log (for failure messages)

Emulated suite (a cross build with TQ_EMULATED_SUITE, e.g. mipsel-musl): TQ_BUILD_DIR is
    <build>/emulated, whose api, aclboot and uci are host scripts running the build's programs
    under qemu. harness.EMULATED is then true, PROGRAM_BUILD_DIR names the build itself, and
    is_api_process(pid) recognises api under the emulator as well.

LocalServer(page) (also a context manager; .port, .url(path), .close()): an HTTP server on
    127.0.0.1 for pages and downloads; page(path) -> bytes or str (200), or a tuple
    (status, body[, content_type]). Threads of its own; quiet.
Every JSON answer of a path under /api is checked against docs/api.yaml (tests/integration/
apidoc.py): an undocumented member, a wrong type, an undocumented code or "msg" fails the
request with an AssertionError. Paths outside the reference (plug-ins) are checked for the
envelope only.

RouterCase: a unittest.TestCase with one router for the whole class as cls.r / self.r.
    Class attributes: model ("alder"), root_setup (staticmethod(fn) or None, passed as
    setup), log_in_first (True: r.login() before the tests).
"""

import atexit
import collections
import http.client
import http.server
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid

import apidoc

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.path.abspath(os.environ.get("TQ_BUILD_DIR") or os.path.join(REPO, "build", "dev"))
RUN = os.path.join(REPO, "scripts", "run")
STUBS = os.path.join(REPO, "sim", "stubs")
UCI_DIR = os.path.join(BUILD_DIR, "platform", "uci")
TOOL_OUTPUT = os.path.join(REPO, "sim", "tool-output")
COMMAND_LOG = "var/log/tq-commands.log"
TEST_PLUGINS = os.path.join(BUILD_DIR, "tests", "plugins")
# A cross build's suite runs its programs under the emulator through host scripts in
# <build>/emulated (tests/integration/CMakeLists.txt), which names the build it runs.
_EMULATED_OF = os.path.join(BUILD_DIR, "emulated-build")
PROGRAM_BUILD_DIR = open(_EMULATED_OF).read().strip() if os.path.exists(_EMULATED_OF) else BUILD_DIR
EMULATED = PROGRAM_BUILD_DIR != BUILD_DIR
# The simulated syslog is a host library preloaded into api; a program under the emulator
# does not load it, so its lines never reach var/log/messages.
NO_SYSTEM_LOG = "api under the emulator does not load the simulated syslog (a host library)"


def is_api_process(pid):
    """Whether process pid runs this build's api (under the emulator in an emulated suite)."""
    api = os.path.join(PROGRAM_BUILD_DIR, "api", "api")
    try:
        if os.readlink("/proc/%s/exe" % pid) == api:
            return True
        if not EMULATED:
            return False
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return api.encode() in f.read().split(b"\0")
    except OSError:
        return False


def api_pid(r):
    """The pid of the api process serving router r, or None. A command api is starting shows
    api's executable and environment until it runs its own program: the one whose parent is
    no such process is api."""
    mark = ("TQ_SYSROOT=" + r.root).encode()
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0") and is_api_process(pid):
                    with open("/proc/%s/stat" % pid) as st:
                        found[int(pid)] = int(st.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return next((pid for pid, parent in found.items() if parent not in found), None)


PLUGIN_DIR = "usr/lib/tq"
# The file under www/ by which a starting router tells itself from any other on its port.
READY_TOKEN = "tq-sim-ready-token.txt"


def bridge_fdb(rows):
    """A bridge's sysfs "brforward" file for rows (port, mac, local, ageing seconds), in the
    order given (the kernel's own): one 16-byte __fdb_entry each, in this machine's byte order."""
    out = b""
    for port, mac, local, ageing in rows:
        out += struct.pack("=6sBBIBBH", bytes.fromhex(mac.replace(":", "")), port & 0xFF,
                           1 if local else 0, int(round(ageing * 100)), port >> 8, 0, 0)
    return out


def showmacs(rows):
    """`brctl showmacs <bridge>` for the same rows, as brctl prints them: sorted by MAC."""
    text = "port no\tmac addr\t\tis local?\tageing timer\n"
    for port, mac, local, ageing in sorted(rows, key=lambda r: bytes.fromhex(r[1].replace(":", ""))):
        hundredths = int(round(ageing * 100))
        text += "%3d\t%s\t%s\t\t%4d.%02d\n" % (port, mac.lower(), "yes" if local else "no",
                                               hundredths // 100, hundredths % 100)
    return text


def tool_output(name):
    with open(os.path.join(TOOL_OUTPUT, name)) as f:
        return f.read()


class RouterError(Exception):
    pass


# Routers not closed by their test (say, a setUpClass that failed after starting one)
# are stopped and removed when the test process ends.
_live = set()


@atexit.register
def _close_forgotten():
    for router in list(_live):
        router.close()


class Headers:
    """Response headers: ordered, repeated ones kept, names compared without case."""

    def __init__(self, pairs):
        self._pairs = list(pairs)

    def get(self, name, default=None):
        for k, v in self._pairs:
            if k.lower() == name.lower():
                return v
        return default

    def get_all(self, name):
        return [v for k, v in self._pairs if k.lower() == name.lower()]

    def __contains__(self, name):
        return self.get(name) is not None

    def __getitem__(self, name):
        v = self.get(name)
        if v is None:
            raise KeyError(name)
        return v

    def __iter__(self):
        return iter(self._pairs)

    def __repr__(self):
        return "Headers(%r)" % self._pairs


class Response:
    def __init__(self, status, reason, headers, body):
        self.status = status
        self.reason = reason
        self.headers = headers
        self.body = body

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8"), object_pairs_hook=collections.OrderedDict)
        except ValueError as e:
            raise AssertionError("not JSON (%s): status %d, body %r" % (e, self.status, self.body[:500]))

    def __repr__(self):
        return "Response(%d, %r)" % (self.status, self.body[:200])


def _pairs(data):
    if data is None:
        return []
    if isinstance(data, dict):
        return list(data.items())
    return list(data)


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _multipart(fields, files):
    boundary = "----tqsim" + uuid.uuid4().hex
    out = bytearray()
    for name, value in fields:
        if isinstance(value, str):
            value = value.encode()
        out += b"--%s\r\n" % boundary.encode()
        out += b'Content-Disposition: form-data; name="%s"\r\n\r\n' % name.encode()
        out += value + b"\r\n"
    for name, spec in files:
        filename, content = spec[0], spec[1]
        ctype = spec[2] if len(spec) > 2 else "application/octet-stream"
        if isinstance(content, str):
            content = content.encode()
        out += b"--%s\r\n" % boundary.encode()
        out += b'Content-Disposition: form-data; name="%s"; filename="%s"\r\n' % (
            name.encode(), filename.encode())
        out += b"Content-Type: %s\r\n\r\n" % ctype.encode()
        out += content + b"\r\n"
    out += b"--%s--\r\n" % boundary.encode()
    return bytes(out), "multipart/form-data; boundary=" + boundary


def _check_against_reference(path, resp):
    """Every JSON answer of api must match its entry in docs/api.yaml."""
    if not path.startswith("/api") or resp.status != 200:
        return
    if "application/json" not in (resp.headers.get("Content-Type") or ""):
        return
    try:
        answer = json.loads(resp.body.decode("utf-8"), object_pairs_hook=collections.OrderedDict)
    except ValueError:
        return  # not JSON at all: left to the test that asked
    apidoc.check_answer(path, answer)


class Router:
    # Checks every JSON answer against docs/api.yaml (see apidoc.py).
    check_answers = True

    def __init__(self, model="alder", setup=None, env=None, start=True, timeout=30, staged=None,
                 http_user=None):
        self.model = model
        self._options = (["--staged", staged] if staged else []) + \
            (["--http-user", http_user] if http_user else [])
        self.env = dict(env or {})
        self.timeout = timeout
        self.cookies = collections.OrderedDict()
        self._cookie_paths = {}
        self.token = None
        self.port = None
        self.proc = None
        self._setup = setup
        self._start = start
        self.root = tempfile.mkdtemp(prefix="tqsim-")
        _live.add(self)
        self._runlog = os.path.join(self.root, "var", "log", "scripts-run.log")

    # ---- life cycle -------------------------------------------------------------------

    def __enter__(self):
        try:
            self._prepare()
            if self._setup:
                self._setup(self)
            if self._start:
                self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _run_env(self):
        env = dict(os.environ)
        env.update(self.env)
        env["TQ_BUILD_DIR"] = BUILD_DIR
        env["TQ_NO_BUILD"] = "1"
        env.pop("TQ_SYSROOT", None)
        return env

    def _prepare(self):
        if shutil.which("lighttpd") is None and not os.path.exists("/usr/sbin/lighttpd"):
            raise RouterError("lighttpd is not installed: run scripts/deps run (as root)")
        api = os.path.join(BUILD_DIR, "api", "api")
        if not os.access(api, os.X_OK):
            raise RouterError("%s is missing: build the project first (TQ_BUILD_DIR=%s)" % (api, BUILD_DIR))
        res = subprocess.run([RUN, "--prepare", "--root", self.root, "--model", self.model,
                              *self._options],
                             env=self._run_env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if res.returncode != 0:
            raise RouterError("scripts/run --prepare failed:\n" + res.stdout.decode(errors="replace"))

    def start(self, wait=True):
        """Starts the router; with wait, retries on a port taken meanwhile."""
        for _ in range(3):
            self.port = _free_port()
            os.makedirs(os.path.dirname(self._runlog), exist_ok=True)
            with open(self._runlog, "ab") as log:
                self.proc = subprocess.Popen(
                    [RUN, "--foreground", "--port", str(self.port), "--root", self.root,
                     "--model", self.model, *self._options],
                    env=self._run_env(), stdin=subprocess.DEVNULL, stdout=log,
                    stderr=subprocess.STDOUT, start_new_session=True)
            if not wait:
                return
            if self._wait_ready():
                return
            self.stop()
            if "in use" not in self.log():
                break
        raise RouterError("the simulated router did not start:\n" + self.log())

    def _wait_ready(self):
        """True once this router's own web server answers on the port: it serves a token
        that only this root holds (another router that got the same port serves none), so
        that waiting leaves no session behind; api's socket exists before lighttpd listens,
        so early requests queue for it. False when scripts/run ended (lighttpd could not
        bind the port, for one)."""
        token = uuid.uuid4().hex
        token_file = self.path("www/" + READY_TOKEN)
        os.makedirs(os.path.dirname(token_file), exist_ok=True)
        with open(token_file, "w") as f:
            f.write(token)
        try:
            deadline = time.monotonic() + self.timeout
            while time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    return False
                try:
                    conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=2)
                    conn.request("GET", "/" + READY_TOKEN)
                    resp = conn.getresponse()
                    body = resp.read()
                    conn.close()
                    if resp.status == 200 and body == token.encode():
                        return True
                except (OSError, http.client.HTTPException):
                    pass
                time.sleep(0.05)
            return False
        finally:
            try:
                os.unlink(token_file)
            except OSError:
                pass

    def wait_exit(self, timeout=10):
        """scripts/run's exit status, once it ended by itself."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the simulated router is still running after %ss" % timeout)

    def stop(self):
        if self.proc is not None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
            self.proc = None
        self._kill_leftovers()

    def _kill_leftovers(self):
        """Background commands may leave the process group; this root names them."""
        mark = ("TQ_SYSROOT=" + self.root).encode()
        for _ in range(20):
            found = False
            for pid in os.listdir("/proc"):
                if not pid.isdigit() or int(pid) == os.getpid():
                    continue
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if mark not in f.read().split(b"\0"):
                            continue
                    os.kill(int(pid), signal.SIGKILL)
                    found = True
                except OSError:
                    pass
            if not found:
                return
            time.sleep(0.05)

    def restart(self):
        self.stop()
        self.start()

    def close(self):
        _live.discard(self)
        self.stop()
        if os.environ.get("TQ_KEEP_ROOT") == "1":
            print("simulated root kept: " + self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def log(self):
        out = []
        for rel in ("var/log/scripts-run.log", "var/log/lighttpd-error.log"):
            try:
                out.append("--- %s\n%s" % (rel, self.read(rel)))
            except OSError:
                pass
        return "\n".join(out)

    # ---- HTTP -------------------------------------------------------------------------

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def request(self, method, path, body=None, headers=None, cookies=True):
        if self.proc is None:
            raise RouterError("the simulated router is not running")
        hdrs = _pairs(headers)
        names = {k.lower() for k, _ in hdrs}
        if "cookie" not in names:
            sent = [kv for kv in self.cookies.items()
                    if path.startswith(self._cookie_paths.get(kv[0], "/"))]
            if cookies is True and sent:
                hdrs.append(("Cookie", "; ".join("%s=%s" % kv for kv in sent)))
            elif isinstance(cookies, str):
                hdrs.append(("Cookie", cookies))
            elif isinstance(cookies, dict) and cookies:
                hdrs.append(("Cookie", "; ".join("%s=%s" % kv for kv in cookies.items())))
        if isinstance(body, str):
            body = body.encode()
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            conn.putrequest(method, path, skip_host="host" in names, skip_accept_encoding=True)
            for k, v in hdrs:
                conn.putheader(k, v)
            if body is not None and "content-length" not in names:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            raw = conn.getresponse()
            resp = Response(raw.status, raw.reason, Headers(raw.getheaders()), raw.read())
        finally:
            conn.close()
        if self.check_answers:
            _check_against_reference(path, resp)
        if cookies is True:
            for sc in resp.headers.get_all("Set-Cookie"):
                name, _, rest = sc.partition("=")
                self.cookies[name.strip()] = rest.split(";", 1)[0].strip()
                # As a browser does: a cookie goes only to the paths under its own.
                m = re.search(r";\s*path=([^;]*)", rest, re.I)
                self._cookie_paths[name.strip()] = m.group(1).strip() if m else "/"
        return resp

    @staticmethod
    def _with_params(path, params):
        if not params:
            return path
        query = params if isinstance(params, str) else urllib.parse.urlencode(_pairs(params))
        return path + ("&" if "?" in path else "?") + query

    def get(self, path, params=None, headers=None, cookies=True):
        return self.request("GET", self._with_params(path, params), None, headers, cookies)

    def post(self, path, data=None, files=None, headers=None, cookies=True, params=None):
        hdrs = _pairs(headers)
        has_type = any(k.lower() == "content-type" for k, _ in hdrs)
        if files:
            body, ctype = _multipart(_pairs(data), _pairs(files))
        elif isinstance(data, (bytes, str)):
            body, ctype = data, None
        else:
            body = urllib.parse.urlencode(_pairs(data))
            ctype = "application/x-www-form-urlencoded"
        if ctype and not has_type:
            hdrs.append(("Content-Type", ctype))
        return self.request("POST", self._with_params(path, params), body, hdrs, cookies)

    def clear_cookies(self):
        self.cookies.clear()

    def login(self, password="admin1234"):
        if not self.cookies:
            self.get("/api/router/hello")
        if not self.option("tqconfig.general.password"):
            init = self.post("/api/router/initpwd", {"newpwd": password})
            if init.json().get("code") != 0:
                raise AssertionError("setting the first password failed: %r" % init)
        resp = self.post("/api/router/login", {"pwd": password})
        answer = resp.json()
        if answer.get("code") != 0:
            raise AssertionError("login failed: %r" % resp)
        self.token = answer.get("token")
        return resp

    def api(self, path, data=None, **kw):
        return self.post("/api" + path, data, **kw).json()

    # ---- root, stubs, uci -------------------------------------------------------------

    def path(self, relpath):
        return os.path.join(self.root, relpath.lstrip("/"))

    def write(self, relpath, data, mode=None):
        p = self.path(relpath)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        if mode is not None:
            os.chmod(p, mode)

    def read_bytes(self, relpath):
        with open(self.path(relpath), "rb") as f:
            return f.read()

    def read(self, relpath):
        return self.read_bytes(relpath).decode("utf-8", "surrogateescape")

    def commands(self):
        try:
            return self.read(COMMAND_LOG).splitlines()
        except FileNotFoundError:
            return []

    def clear_commands(self):
        self.write(COMMAND_LOG, b"")

    def wait_command(self, pattern, timeout=5):
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            for line in self.commands():
                if rx.search(line):
                    return line
            if time.monotonic() >= deadline:
                raise AssertionError("no command matching %r within %ss; log:\n%s"
                                     % (pattern, timeout, "\n".join(self.commands())))
            time.sleep(0.05)

    def set_answer(self, cmd, text, args=None, rc=0, stderr=None, body=None, delay=None):
        if args is None:
            key = "default"
        else:
            if isinstance(args, str):
                args = args.split()
            key = "_".join(args).replace("/", "%") or "noargs"
        base = "sim/answers/%s/%s" % (cmd, key)
        self.write(base, text)
        for suffix, value in ((".rc", "%d\n" % rc if rc else None), (".err", stderr), (".body", body),
                              (".delay", "%s\n" % delay if delay else None)):
            if value is None:
                try:
                    os.unlink(self.path(base + suffix))
                except FileNotFoundError:
                    pass
            else:
                self.write(base + suffix, value)

    def set_bridge_macs(self, rows, bridge="br-lan"):
        """The addresses the bridge knows, rows (port, mac, local, ageing seconds): its sysfs
        "brforward" file, which api reads, and the `brctl showmacs` answer that goes with it."""
        self.write("sys/class/net/%s/brforward" % bridge, bridge_fdb(rows))
        self.set_answer("brctl", showmacs(rows), args=["showmacs", bridge])

    def uci(self, *args):
        exe = os.path.join(UCI_DIR, "uci")
        if not os.access(exe, os.X_OK):
            raise RouterError("%s is missing: build the uci target" % exe)
        return self.run([exe, *args])

    def option(self, key, missing=None):
        rc, out, _ = self.uci("get", key)
        return out.strip() if rc == 0 else missing

    def install_plugin(self, lib, as_name=None):
        src = lib if os.sep in lib else os.path.join(TEST_PLUGINS, lib)
        if not os.path.exists(src):
            raise RouterError("plug-in %s is missing: build the test plug-ins first" % src)
        shutil.copy(src, self.path(PLUGIN_DIR + "/" + (as_name or os.path.basename(src))))

    def run(self, argv, input=None, timeout=30):
        env = dict(os.environ, TQ_SYSROOT=self.root,
                   PATH=os.pathsep.join([STUBS, UCI_DIR, os.environ.get("PATH", "/usr/bin:/bin")]))
        if isinstance(input, str):
            input = input.encode()
        res = subprocess.run(list(argv), env=env, input=input,
                             stdin=None if input is not None else subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return res.returncode, res.stdout.decode(errors="replace"), res.stderr.decode(errors="replace")


class LocalServer:
    def __init__(self, page):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                answer = page(self.path)
                if not isinstance(answer, tuple):
                    answer = (200, answer)
                status, body = answer[0], answer[1]
                body = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                if len(answer) > 2:
                    self.send_header("Content-Type", answer[2])
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class RouterCase(unittest.TestCase):
    model = "alder"
    root_setup = None
    log_in_first = True

    @classmethod
    def setUpClass(cls):
        cls.r = Router(model=cls.model, setup=cls.root_setup)
        cls.r.__enter__()
        try:
            if cls.log_in_first:
                cls.r.login()
        except BaseException:
            cls.r.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.r.__exit__(None, None, None)
