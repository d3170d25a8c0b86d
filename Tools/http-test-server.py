#!/usr/bin/env python3
"""HTTP server for the transport tests. Listens on 127.0.0.1 only, on a free port that
it prints as its first line, answers at most --max-requests requests and stops by
itself after --lifetime seconds, whatever its client does.

Paths:
  /status/<code>      that status, with a short body (none for 204 and 304)
  /echo               200 with the method, the headers and the body as received, one
                      "name: value" per line, the body last as "body: <text>"; the
                      method also comes back as Last-Modified, which a HEAD answer keeps
  /huge-length        200 with a Content-Length of 5000000000 (for HEAD requests)
  /redirect           302 to /final, carrying a Last-Modified of its own
  /final              200 "final" with Last-Modified "final-date"
  /ignore-range       200 with the numbered body, whatever Range says
  /range              the numbered body's part that Range asks for, as 206 with its
                      Content-Range (cut where the body ends, 416 past it); 200
                      with all of it without Range
  /range-from-start   206 with as many bytes as Range asks for, but from the body's
                      start, and a Content-Range that says so
  /range-unlabelled   206 with the part that Range asks for and no Content-Range
  /headers            200 with lower-case content-length and last-modified headers
  /big                200 with 256 KiB of a repeating pattern
  /stall              reads the request and then says nothing until --stall seconds pass
"""
import argparse
import http.server
import os
import socketserver
import sys
import threading
import time

PATTERN = bytes(range(256))
# 300 bytes, "000001002...099": any part of it names where it lies.
NUMBERED = b"".join(b"%03d" % i for i in range(100))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def count(self):
        server = self.server
        with server.lock:
            server.requests += 1
            if server.requests >= server.max_requests:
                threading.Thread(target=server.shutdown, daemon=True).start()

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def asked_range(self):
        """The first and last byte of the one range that Range asks for, or None."""
        text = self.headers.get("Range", "")
        if not text.startswith("bytes="):
            return None
        first, _, last = text[len("bytes="):].partition("-")
        return int(first), int(last)

    def partial(self, first, last, body, content_range=True):
        last = min(last, len(NUMBERED) - 1)
        headers = [("Content-Range", "bytes %d-%d/%d" % (first, last, len(NUMBERED)))] if content_range else []
        self.reply(206, body[: last - first + 1], headers)

    def route(self):
        self.count()
        path = self.path
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            self.reply(status, b"" if status in (204, 304) else b"status body")
        elif path == "/echo":
            body = self.read_body()
            lines = ["method: " + self.command]
            lines += ["%s: %s" % (name, value) for name, value in self.headers.items()]
            lines.append("body: " + body.decode("utf-8", "replace"))
            self.reply(200, "\n".join(lines).encode(), [("Last-Modified", self.command)])
        elif path == "/redirect":
            self.reply(302, b"moved", [("Location", "/final"), ("Last-Modified", "redirect-date")])
        elif path == "/final":
            self.reply(200, b"final", [("Last-Modified", "final-date")])
        elif path == "/ignore-range":
            self.reply(200, NUMBERED)
        elif path.startswith("/range"):
            asked = self.asked_range()
            if asked is None:
                self.reply(200, NUMBERED)
            elif asked[0] >= len(NUMBERED):
                self.reply(416, b"", [("Content-Range", "bytes */%d" % len(NUMBERED))])
            elif path == "/range":
                self.partial(asked[0], asked[1], NUMBERED[asked[0]:])
            elif path == "/range-from-start":
                self.partial(0, asked[1] - asked[0], NUMBERED)
            elif path == "/range-unlabelled":
                self.partial(asked[0], asked[1], NUMBERED[asked[0]:], content_range=False)
            else:
                self.reply(404, b"no such path")
        elif path == "/headers":
            self.send_response(200)
            self.send_header("content-length", "4")
            self.send_header("last-modified", "lower-case-date")
            self.end_headers()
            self.wfile.write(b"data")
        elif path == "/huge-length":
            self.reply(200, b"", [("Content-Length", "5000000000")])
        elif path == "/big":
            self.reply(200, PATTERN * 1024)
        elif path == "/stall":
            time.sleep(self.server.stall)
        else:
            self.reply(404, b"no such path")

    do_GET = route
    do_HEAD = route
    do_POST = route


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-requests", type=int, default=100)
    parser.add_argument("--lifetime", type=float, default=60)
    parser.add_argument("--stall", type=float, default=5)
    options = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.lock = threading.Lock()
    server.requests = 0
    server.max_requests = options.max_requests
    server.stall = options.stall
    timer = threading.Timer(options.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
