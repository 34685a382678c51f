#!/usr/bin/env python3
"""Loopback HTTP/HTTPS server for the download engine's tests and benchmark.

It states its facts as key=value lines, then "ready":

    http=PORT              plain HTTP
    https=PORT             HTTPS, certificate for 127.0.0.1 from the test CA
    https_untrusted=PORT   HTTPS, self-signed certificate for 127.0.0.1
    https_wronghost=PORT   HTTPS, test-CA certificate for another host name
    ca=PATH                the test CA (PEM)
    log=PATH               one line per request: path, Range, If-Range, status, first byte

With --control-dir DIR (the tests, which start it through Wine: a Linux
program started that way gets neither pipes nor a parent) the facts go to
DIR/facts.txt, and the server ends when DIR/stop appears or when DIR/alive
has not been touched for a few seconds. Without it (the benchmark script) they go to
standard output and the server ends when its standard input closes.

Paths:
    /data/SIZE[/ANY]?OPTIONS  SIZE bytes of a fixed pattern: byte i is P[i % 65521]
                         with P[j] = (131 j + (j*j >> 7)) mod 256. Options:
        rate=B      send B bytes per second, in writes of a fiftieth of a second
        write=W     with rate: W bytes per write instead (W-byte TLS records)
        stall=N     send N bytes of the body, then nothing (connection kept)
        reset=N     send N bytes of the body, then reset the connection
        norange=1   ignore Range (always the whole file, status 200)
        nolen=1     no Content-Length: the body ends when the connection closes
        etag=X      entity tag "X" (default "v1"); noval=1: no ETag, no Last-Modified
        bump=1      entity tag "vN" for the path's Nth request: the file changes each time
        (anything else is ignored, e.g. padding)
    /redir/K/REST        302 to /redir/K-1/REST, and /redir/0/REST to /REST
    /loop                302 to itself
    /status/CODE[?len=N] a reply with that status and N bytes of the pattern
                         (none for 204 and 304)
    /hang                reads the request and never answers
    anything else        404
"""

import argparse
import http.server
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PERIOD = 65521
PATTERN = bytes(((j * 131 + ((j * j) >> 7)) & 0xFF) for j in range(PERIOD))
CHUNK = 1 << 20
# Any slice of CHUNK bytes starting inside the first period is a plain slice.
TILED = memoryview(PATTERN * (CHUNK // PERIOD + 2))
LAST_MODIFIED = "Mon, 01 Jan 2024 00:00:00 GMT"

stopping = threading.Event()
log_lock = threading.Lock()
log_file = None
request_counts = {}


def log_request(path, rng, if_range, status, first):
    with log_lock:
        log_file.write("path=%s range=%s ifrange=%s status=%d first=%d\n"
                       % (path, rng or "-", if_range or "-", status, first))
        log_file.flush()


def wait_for_close(sock):
    """Holds a connection open until the client leaves or the server stops."""
    sock.settimeout(0.2)
    while not stopping.is_set():
        try:
            if not sock.recv(4096):
                return
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            return


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.split("/")
        try:
            if len(parts) >= 3 and parts[1] == "data":
                self.send_data(url.path, int(parts[2]), query)
            elif len(parts) >= 4 and parts[1] == "redir":
                k = int(parts[2])
                rest = "/".join(parts[3:])
                target = "/redir/%d/%s" % (k - 1, rest) if k > 0 else "/" + rest
                if url.query:
                    target += "?" + url.query
                self.send_redirect(url.path, target)
            elif url.path == "/loop":
                self.send_redirect(url.path, "/loop")
            elif len(parts) == 3 and parts[1] == "status":
                self.send_status(url.path, int(parts[2]), int(query.get("len", 0)))
            elif url.path == "/hang":
                log_request(url.path, None, None, 0, 0)
                wait_for_close(self.connection)
                self.close_connection = True
            else:
                log_request(url.path, None, None, 404, 0)
                body = b"not found\n"
                self.send_response(404)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def send_redirect(self, path, target):
        log_request(path, None, None, 302, 0)
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_status(self, path, code, length):
        log_request(path, None, None, code, 0)
        self.send_response(code)
        if code not in (204, 304):
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if code not in (204, 304):
            self.wfile.write(TILED[:length])

    def send_data(self, path, size, query):
        with log_lock:
            request_counts[path] = request_counts.get(path, 0) + 1
            count = request_counts[path]
        tag = "v%d" % count if query.get("bump") else query.get("etag", "v1")
        etag = None if query.get("noval") else '"%s"' % tag
        rng = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        first, last = 0, size - 1
        status = 200
        if rng and not query.get("norange"):
            validators = set() if query.get("noval") else {etag, LAST_MODIFIED}
            honour = if_range is None or if_range in validators
            spec = rng.strip()
            if honour and spec.startswith("bytes=") and "," not in spec:
                a, _, b = spec[6:].partition("-")
                if a.isdigit():
                    first = int(a)
                    last = min(int(b), size - 1) if b.isdigit() else size - 1
                    status = 206
                    if first >= size:
                        log_request(path, rng, if_range, 416, first)
                        self.send_response(416)
                        self.send_header("Content-Range", "bytes */%d" % size)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
        log_request(path, rng, if_range, status, first)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if etag:
            self.send_header("ETag", etag)
        if not query.get("noval"):
            self.send_header("Last-Modified", LAST_MODIFIED)
        self.send_header("Accept-Ranges", "none" if query.get("norange") else "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        if query.get("nolen"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()

        rate = int(query.get("rate", 0))
        stall = int(query["stall"]) if "stall" in query else None
        reset = int(query["reset"]) if "reset" in query else None
        pos, end = first, last + 1
        sent = 0
        started = time.monotonic()
        while pos < end and not stopping.is_set():
            n = min(CHUNK, end - pos)
            if rate:
                n = min(n, int(query.get("write", 0)) or max(1, rate // 50))
                due = started + (sent + n) / rate
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            for limit in (stall, reset):
                if limit is not None:
                    n = min(n, max(0, limit - sent))
            if n > 0:
                start = pos % PERIOD
                self.wfile.write(TILED[start:start + n])
                pos += n
                sent += n
            if stall is not None and sent >= stall:
                wait_for_close(self.connection)
                self.close_connection = True
                return
            if reset is not None and sent >= reset:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, tls=None):
        self.tls = tls
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tls:
            # The handshake runs on the connection's own thread.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        pass


def watch_control(folder):
    alive = os.path.join(folder, "alive")
    while not stopping.wait(0.2):
        if os.path.exists(os.path.join(folder, "stop")):
            break
        try:
            if time.time() - os.stat(alive).st_mtime > 5:
                break
        except OSError:
            break
    stopping.set()


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """Test CA, a server certificate for 127.0.0.1 signed by it, one for another
    host signed by it, and a self-signed one no one trusts."""
    p = lambda name: os.path.join(folder, name)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
            "-subj", "/CN=Quorvan Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, san in (("good", "IP:127.0.0.1,DNS:localhost"), ("wronghost", "DNS:wrong-host.invalid")):
        with open(p(name + ".ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % san)
        openssl("req", *ec, "-keyout", p(name + ".key"), "-out", p(name + ".csr"), "-subj", "/CN=" + name)
        openssl("x509", "-req", "-in", p(name + ".csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                "-CAcreateserial", "-days", "2", "-extfile", p(name + ".ext"), "-out", p(name + ".pem"))
    openssl("req", "-x509", *ec, "-keyout", p("untrusted.key"), "-out", p("untrusted.pem"), "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")

    def context(name):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(p(name + ".pem"), p(name + ".key"))
        return ctx
    return {"https": context("good"), "https_untrusted": context("untrusted"),
            "https_wronghost": context("wronghost")}


def main():
    global log_file
    ap = argparse.ArgumentParser()
    ap.add_argument("--no-tls", action="store_true", help="plain HTTP only (benchmark)")
    ap.add_argument("--control-dir", help="write facts.txt here; end when a file named stop appears")
    ap.add_argument("--max-seconds", type=float, default=3600.0, help="end at the latest after this time")
    args = ap.parse_args()
    # Ended by a signal, it still removes its folder.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stopping.set())

    folder = tempfile.mkdtemp(prefix="dlserver-")
    try:
        log_path = os.path.join(folder, "requests.log")
        log_file = open(log_path, "w")
        servers = {"http": Server()}
        if not args.no_tls:
            for key, ctx in make_certificates(folder).items():
                servers[key] = Server(ctx)
        for srv in servers.values():
            threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
        facts = ["%s=%d" % (key, srv.server_address[1]) for key, srv in servers.items()]
        if not args.no_tls:
            facts.append("ca=%s" % os.path.join(folder, "ca.pem"))
        facts += ["log=%s" % log_path, "ready"]

        timer = threading.Timer(args.max_seconds, stopping.set)
        timer.daemon = True
        timer.start()
        if args.control_dir:
            facts_path = os.path.join(args.control_dir, "facts.txt")
            with open(facts_path + ".tmp", "w") as f:
                f.write("\n".join(facts) + "\n")
            os.replace(facts_path + ".tmp", facts_path)
            threading.Thread(target=watch_control, args=(args.control_dir,), daemon=True).start()
        else:
            print("\n".join(facts), flush=True)
            threading.Thread(target=lambda: (sys.stdin.buffer.read(), stopping.set()), daemon=True).start()
        stopping.wait()
        for srv in servers.values():
            srv.shutdown()
    except Exception as e:
        # The tests show this instead of waiting for facts that never come.
        if args.control_dir:
            with open(os.path.join(args.control_dir, "facts.txt"), "w") as f:
                f.write("error=%s\n" % e)
        raise
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if args.control_dir and stopping.is_set():
            try:
                os.remove(os.path.join(args.control_dir, "facts.txt"))
            except OSError:
                pass
    os._exit(0)


if __name__ == "__main__":
    main()
