#!/usr/bin/env python3
"""A local SiDS telemetry server for the tests and benchmarks: takes form
POSTs on 127.0.0.1 (HTTP/1.1, keep-alive) and writes each as one JSON line
(its fields, the status it was answered with) to a log. What it answers is
read from a mode file before each request, so a test can change it while
the server runs:

    201, 400, 503 ...  that status (400 and 503 with a short reason)
    garbage            bytes that are no HTTP answer
    huge               201 with a body of 16 MiB
    silent             no answer at all (the connection stays open)

    sids_server.py --log FILE --mode-file FILE [--port N] [--tls CERT KEY] [--quiet-log]

Prints "PORT <n>" once it listens. --port takes a given port (a restart);
--quiet-log keeps only a count line per POST (benchmarks).
"""
import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # no access lines on stderr
        pass

    def mode(self):
        try:
            with open(self.server.mode_file) as f:
                return f.read().strip() or "201"
        except OSError:
            return "201"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("ascii", "replace")
        mode = self.mode()
        if mode == "garbage":
            self.wfile.write(b"\x00\x01 this is no HTTP \xff\r\n\r\n")
            self.close_connection = True
            self.record(body, "garbage")
            return
        if mode == "silent":
            self.record(body, "silent")
            time.sleep(3600)
            return
        status = 201 if mode == "huge" else int(mode)
        answer = b""
        if mode == "huge":
            answer = b"x" * (16 * 1024 * 1024)
        elif status == 400:
            answer = b"frame not accepted: bad noradID\nsecond line\n"
        elif status >= 500:
            answer = b"server busy\n"
        self.record(body, status)
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        try:
            self.wfile.write(answer)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def record(self, body, status):
        fields = dict(urllib.parse.parse_qsl(body, keep_blank_values=True))
        line = {"status": status, "path": self.path, "at": time.time(),
                "type": self.headers.get("Content-Type", ""), "fields": fields}
        if self.server.quiet:
            line = {"status": status}
        with LOCK:
            self.server.log.write(json.dumps(line) + "\n")
            self.server.log.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--quiet-log", action="store_true")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.mode_file = args.mode_file
    server.quiet = args.quiet_log
    server.log = open(args.log, "a")
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
