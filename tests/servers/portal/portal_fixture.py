#!/usr/bin/python3
"""The portal's web pages on loopback, for the end-to-end runs, the soak and the demo.

    portal_fixture.py start --dir DIR [--port N]   start (or restart) it in the background;
                                                   writes DIR/account
    portal_fixture.py stop  --dir DIR              stop it
    portal_fixture.py serve --dir DIR [--port N]   run in the foreground (what start runs)

A small HTTP server on 127.0.0.1 (a free port unless --port) that stands in for every web
address of the portal: the home page the program loads out of sight after login ("/"), the
registration page ("/index.php?option=com_user&task=register"), the site ("/"), the sponsor's
site ("/sponsor") and the web search ("/search?q=..."). Any other path is answered 404.
Each request is appended to DIR/requests.jsonl as it arrives, one JSON object a line:
{"time": seconds since the epoch, "method": ..., "path": path and query as sent, "status": ...}.
DIR/account holds host, port and url (http://127.0.0.1:PORT).
"""

import argparse
import html
import http.server
import json
import os
import signal
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import fixture_daemon  # noqa: E402

PAGES = {
    "/": ("ZARVO", "The portal's home page, served on this machine."),
    "/index.php": ("ZARVO: registration", "The portal's registration page, served on this machine."),
    "/sponsor": ("Sponsor", "The sponsor's site, served on this machine."),
}








def page(path):
    url = urllib.parse.urlsplit(path)
    if url.path == "/search":
        query = urllib.parse.parse_qs(url.query).get("q", [""])[0]
        return "Search", f"Nothing found here for \u201c{query}\u201d: this is the local stand-in."
    return PAGES.get(url.path)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "ZarvoPortalFixture"
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    log_path = None

    def record(self, status):
        entry = {"time": time.time(), "method": self.command, "path": self.path, "status": status}
        with self.lock, open(self.log_path, "a") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def answer(self, body_wanted):
        found = page(self.path)
        status = 200 if found else 404
        title, text = found or ("Not found", "No such page.")
        body = (f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{html.escape(title)}</title></head>"
                f"<body><h1>{html.escape(title)}</h1><p>{html.escape(text)}</p></body></html>\n").encode()
        # Recorded before the answer goes out, so a client that has its reply finds it noted.
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body_wanted:
            self.wfile.write(body)

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def log_message(self, *args):
        pass


def serve(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    Handler.log_path = os.path.join(d, "requests.jsonl")
    open(Handler.log_path, "a").close()
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    httpd.daemon_threads = True
    port = httpd.server_address[1]
    fixture_daemon.write_atomic(os.path.join(d, "pid"), f"{os.getpid()}\n".encode())
    fixture_daemon.write_atomic(os.path.join(d, "account"), f"host=127.0.0.1\nport={port}\nurl=http://127.0.0.1:{port}\n".encode())
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=httpd.shutdown).start())
    try:
        httpd.serve_forever()
    finally:
        httpd.server_close()
        fixture_daemon.remove_state(d)


def stop(args):
    return fixture_daemon.stop(os.path.abspath(args.dir), "portal_fixture.py")


def start(args):
    d = os.path.abspath(args.dir)
    stop(args)
    os.makedirs(d, exist_ok=True)
    cmd = [sys.executable, os.path.abspath(__file__), "serve", "--dir", d, "--port", str(args.port)]
    # Accepting connections: the port is open, and nothing is asked of it yet.
    if fixture_daemon.start(d, cmd, "the portal's pages") != 0:
        return 1
    print(f"portal pages on http://127.0.0.1:{fixture_daemon.account_port(d)}/, folder {d}")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("command", choices=["start", "stop", "serve"])
    p.add_argument("--dir", required=True)
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    if args.command == "serve":
        serve(args)
        return 0
    return {"start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
