#!/usr/bin/env python3
"""Serves ui/ on loopback with a fake host injected, for looking at the page in a browser.

Usage: tests/ui/preview/serve.py [PORT]   then open http://127.0.0.1:PORT/index.html?...
The fake host (shim.js) lives here, never in ui/, so it cannot reach the shipped page.
"""

import http.server
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.normpath(os.path.join(HERE, "..", "..", "..", "ui"))


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=UI, **kwargs)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/__preview/shim.js":
            return self.send_file(os.path.join(HERE, "shim.js"), "text/javascript")
        if path in ("/", "/index.html"):
            with open(os.path.join(UI, "index.html"), encoding="utf-8") as handle:
                html = handle.read()
            html = html.replace(
                '<script type="module"', '<script src="/__preview/shim.js"></script>\n    <script type="module"', 1
            )
            return self.send_bytes(html.encode("utf-8"), "text/html; charset=utf-8")
        return super().do_GET()

    def send_file(self, file_path, content_type):
        with open(file_path, "rb") as handle:
            self.send_bytes(handle.read(), content_type)

    def send_bytes(self, data, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8765
    http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
