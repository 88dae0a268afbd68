"""A firmware download server on 127.0.0.1 for the integration tests and benchmarks.

    srv = FirmwareServer()
    srv.publish("/firmware/alder/v1", list_txt, {"fw.bin": image}, release_note="notes")
    srv.base            -> "http://127.0.0.1:<port>" (TQ_FIRMWARE_SERVER_BASE)
    srv.asked           -> every path asked for, in order
    srv.pause_at(path, offset): the next answers for path stop after offset bytes until
        srv.release() (srv.paused.wait() tells that a transfer reached the pause)
    srv.close()

The router's wget stub lets fetches from 127.0.0.1 through to the real wget, so the
router fetches from here exactly as from the real server.
"""

import hashlib
import http.server
import threading


def md5(data):
    return hashlib.md5(data).hexdigest()


class FirmwareServer:
    def __init__(self):
        self.files = {}
        self.asked = []
        self._pauses = {}
        self._go = threading.Event()
        self.paused = threading.Event()
        srv = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                srv.asked.append(path)
                body = srv.files.get(path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                stop = srv._pauses.get(path)
                try:
                    if stop is not None:
                        self.wfile.write(body[:stop])
                        self.wfile.flush()
                        srv.paused.set()
                        srv._go.wait(60)
                        self.wfile.write(body[stop:])
                    else:
                        self.wfile.write(body)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def publish(self, directory, list_txt, images=None, release_note=None):
        """Publishes list.txt (and the images, the release note) under directory."""
        directory = directory.rstrip("/")
        self.files[directory + "/list.txt"] = list_txt.encode() if isinstance(list_txt, str) else list_txt
        for name, data in (images or {}).items():
            self.files[directory + "/" + name] = data
        if release_note is not None:
            self.files[directory + "/ReleaseNote"] = release_note.encode()
        else:
            self.files.pop(directory + "/ReleaseNote", None)

    def withdraw(self, directory):
        directory = directory.rstrip("/") + "/"
        for path in [p for p in self.files if p.startswith(directory)]:
            del self.files[path]

    def pause_at(self, path, offset):
        self._go.clear()
        self.paused.clear()
        self._pauses[path] = offset

    def release(self):
        self._pauses.clear()
        self._go.set()

    def close(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()
