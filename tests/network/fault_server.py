#!/usr/bin/python3
"""A loopback HTTP(S) server that misbehaves on purpose, for tests of the installer's downloads.

    fault_server.py --routes ROUTES.json --log LOG.jsonl [--port N] [--cert CERT --key KEY]

Prints "port N" once it listens, then serves until killed. ROUTES.json maps a path (query
stripped) to a behaviour; "*" answers every other path. A behaviour holds `status`, `headers`,
`content_type` and one body: `body` (text), `body_file` (a path) or `zeros` (a count of zero
bytes, sent without a length, so only the end of the connection ends it). And at most one fault:
  truncate N           announces N bytes more than it sends, then hangs up
  silent               reads the request and never answers
  stall_after_headers  announces far more than the body, sends the body, then nothing
  drip_ms N            sends the body a byte every N ms
  drip_headers_ms N    sends the status line, then a header line every N ms, never the end
Every request goes to LOG as a JSON line before it is answered, so a test also sees the requests
the server never answered.
"""

import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

NOT_FOUND = {"status": 404, "body": "not found\n", "content_type": "text/plain"}
PIECE = 64 * 1024
# What a stalled response announces: far more than any test waits for.
STALLED_EXTRA_BYTES = 1 << 30


def body_of(behaviour):
    if "body_file" in behaviour:
        with open(behaviour["body_file"], "rb") as f:
            return f.read()
    return behaviour.get("body", "").encode()


def wait_for_hang_up(connection):
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


class Handler(BaseHTTPRequestHandler):
    # One request per connection: every answer ends by closing, which the faults rely on.
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The handshake runs here, on the connection's own thread, so a client that never
        # finishes it holds up no one else.
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):
        pass

    def handle_any(self):
        self.close_connection = True
        target = urlsplit(self.path)  # a proxy's absolute form too
        self.server.record(self.command, target.path, target.query, self.headers)
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        routes = self.server.routes
        behaviour = routes.get(target.path, routes.get("*", NOT_FOUND))
        if behaviour.get("silent"):
            wait_for_hang_up(self.connection)
            return
        if "drip_headers_ms" in behaviour:
            self.drip_headers(behaviour["drip_headers_ms"])
            return
        self.answer(behaviour)

    # CONNECT too, so a route can play a proxy that answers the tunnel's request itself.
    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = handle_any
    do_CONNECT = handle_any

    def answer(self, behaviour):
        streamed_zeros = behaviour.get("zeros")
        body = b"" if streamed_zeros is not None else body_of(behaviour)
        self.send_response(behaviour.get("status", 200))
        self.send_header("Content-Type", behaviour.get("content_type", "application/octet-stream"))
        for name, value in behaviour.get("headers", {}).items():
            self.send_header(name, str(value))
        stall = behaviour.get("stall_after_headers", False)
        if streamed_zeros is None:
            announced = len(body) + behaviour.get("truncate", 0)
            if stall:
                announced += STALLED_EXTRA_BYTES
            self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        if self.command != "HEAD":
            if streamed_zeros is not None:
                self.send_zeros(streamed_zeros)
            else:
                self.send_body(body, behaviour.get("drip_ms"))
        if stall:
            wait_for_hang_up(self.connection)

    def drip_headers(self, every_ms):
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            for n in range(1_000_000):
                self.wfile.write(b"X-Drip-%d: x\r\n" % n)
                self.wfile.flush()
                time.sleep(every_ms / 1000)
        except OSError:
            pass

    def send_zeros(self, count):
        piece = bytes(PIECE)
        while count > 0:
            self.wfile.write(piece[:count])
            count -= PIECE

    def send_body(self, body, drip_ms):
        if drip_ms is None:
            self.wfile.write(body)
            return
        for i in range(len(body)):
            self.wfile.write(body[i : i + 1])
            self.wfile.flush()
            time.sleep(drip_ms / 1000)


class FaultServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, routes, log, tls):
        super().__init__(("127.0.0.1", port), Handler)
        self.routes = routes
        self.log = log
        self.log_lock = threading.Lock()
        self.tls = tls

    def get_request(self):
        connection, address = super().get_request()
        if self.tls:
            connection = self.tls.wrap_socket(
                connection, server_side=True, do_handshake_on_connect=False
            )
        return connection, address

    def record(self, method, path, query, headers):
        lowered = {}
        for name, value in headers.items():
            key = name.lower()
            lowered[key] = lowered[key] + ", " + value if key in lowered else value
        line = json.dumps({"method": method, "path": path, "query": query, "headers": lowered})
        with self.log_lock:
            self.log.write(line + "\n")
            self.log.flush()

    def handle_error(self, request, client_address):
        # Clients that hang up or fail the TLS handshake are what these tests are about.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    with open(args.routes) as f:
        routes = json.load(f)
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    with open(args.log, "a") as log:
        server = FaultServer(args.port, routes, log, tls)
        print("port", server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
