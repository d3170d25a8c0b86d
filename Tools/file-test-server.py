#!/usr/bin/env python3
"""HTTP server for the self-update tests: serves the files of one folder. Listens on
127.0.0.1 only, on a free port that it prints as its first line, and stops by itself
after --lifetime seconds, whatever its client does.

Every request's path, query included, is appended as one line to <root>/requests.log
before it is answered, so that a test can see what was asked.

Paths:
  /<name>[?query]      200 with the file <root>/<name> (404 when there is none); a file
                       that is empty gives 200 with an empty body
  /cut/<name>          the Content-Length of the whole file, but only its first half,
                       and then the connection is closed
  /nocontent           204
Names are single file names: anything with a "/" or starting with "." is 404.
"""
import argparse
import http.server
import os
import socketserver
import sys
import threading
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def record(self):
        with self.server.lock:
            with open(os.path.join(self.server.root, "requests.log"), "a") as log:
                log.write(self.path + "\n")

    def file_bytes(self, name):
        if not name or "/" in name or name.startswith("."):
            return None
        try:
            with open(os.path.join(self.server.root, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def reply(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.record()
        path = urllib.parse.urlsplit(self.path).path
        if path == "/nocontent":
            self.send_response(204)
            self.end_headers()
            return
        cut = path.startswith("/cut/")
        name = urllib.parse.unquote(path[len("/cut/"):] if cut else path[1:])
        body = self.file_bytes(name)
        if body is None:
            self.reply(404, b"no such file")
        elif cut:
            self.reply(200, body[: len(body) // 2], length=len(body))
            self.wfile.flush()
            self.close_connection = True
        else:
            self.reply(200, body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--lifetime", type=float, default=60)
    options = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.lock = threading.Lock()
    server.root = options.root
    timer = threading.Timer(options.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
