#!/usr/bin/env python3
"""Loopback catalogue mirror: serves a folder over HTTP on 127.0.0.1.

usage: mirror-server.py --root DIR [--port N] [--any-port] [--port-file FILE]
                        [--sample CATALOG_INI] [--sample-files] [--control-dir DIR]

  --port N              port to listen on; 0 (the default) lets the system
                        choose an unused one
  --any-port            when port N is taken, take an unused one instead
  --port-file FILE      write the port there once listening
  --sample INI          put the sample catalogue into DIR for this server's
                        address: catalog.ini (plain) and catalog-enc.ini
                        (enciphered, read in code page 936)
  --sample-files        also write the sample files it names (DIR/files)
  --log FILE            append one line per request there
  --control-dir DIR     for test programs under Wine, whose Linux children get
                        no pipes: write "port=N" and "ready" (or "error=...")
                        to DIR/facts.txt, and stop when DIR/stop appears or
                        DIR/alive has not been touched for 5 seconds

Once listening it prints "port=N" and "ready" on standard output.

Paths:
  /NAME                 the file DIR/NAME (Range requests answered); 404 when
                        there is none or the path leaves DIR
  /truncated/NAME       the file's first half under the whole file's
                        Content-Length, then the connection is closed
  /redirect/NAME        302 to /NAME
"""
import argparse
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

# No byte-code cache next to the scripts in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalog_tools  # noqa: E402


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    log_file = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):
        if self.log_file:
            with self.log_lock:
                self.log_file.write("%s %s\n" % (time.strftime("%H:%M:%S"), fmt % args))
                self.log_file.flush()

    def local_path(self, name):
        root = os.path.realpath(self.root)
        path = os.path.realpath(os.path.join(root, name))
        if os.path.commonpath([root, path]) != root or not os.path.isfile(path):
            return None
        return path

    def send_plain(self, status, text=""):
        body = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        if name.startswith("redirect/"):
            self.send_response(302)
            self.send_header("Location", "/" + urllib.parse.quote(name[len("redirect/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        truncated = name.startswith("truncated/")
        if truncated:
            name = name[len("truncated/"):]
        path = self.local_path(name)
        if path is None:
            self.send_plain(404, "not found\n")
            return
        with open(path, "rb") as f:
            data = f.read()
        if truncated:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
            self.close_connection = True
            return
        start, end, status = 0, len(data), 200
        ranges = self.headers.get("Range", "")
        if ranges.startswith("bytes=") and "," not in ranges:
            first, _, last = ranges[len("bytes="):].partition("-")
            try:
                if first:
                    start = int(first)
                    end = min(int(last) + 1, len(data)) if last else len(data)
                elif last:
                    start = max(len(data) - int(last), 0)
                if start >= len(data) or start >= end:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % len(data))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status = 206
            except ValueError:
                start, end, status = 0, len(data), 200
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(end - start))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data[start:end])


def bind(port, any_port):
    try:
        return Server(("127.0.0.1", port), Handler)
    except OSError:
        if not any_port or port == 0:
            raise
        return Server(("127.0.0.1", 0), Handler)


def prepare_sample(root, catalog, base_url, with_files):
    text = catalog_tools.rebase(catalog_tools.read_ini(catalog), base_url)
    os.makedirs(root, exist_ok=True)
    # With its byte-order mark, as committed: the program reads it right under any ANSI code page.
    with open(os.path.join(root, "catalog.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write(text)
    with open(os.path.join(root, "catalog-enc.ini"), "w", encoding="ascii", newline="") as f:
        f.write(catalog_tools.encipher_ini(text, catalog_tools.ini_key(), "cp936"))
    if with_files:
        catalog_tools.write_samples(root)


def write_facts(control, lines):
    path = os.path.join(control, "facts.txt")
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


def watch_control(control, server):
    alive = os.path.join(control, "alive")
    while True:
        time.sleep(0.2)
        if os.path.exists(os.path.join(control, "stop")):
            break
        try:
            if time.time() - os.stat(alive).st_mtime > 5:
                break
        except OSError:
            break
    server.shutdown()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--any-port", action="store_true")
    parser.add_argument("--port-file")
    parser.add_argument("--sample")
    parser.add_argument("--sample-files", action="store_true")
    parser.add_argument("--control-dir")
    parser.add_argument("--log")
    args = parser.parse_args(argv[1:])
    if args.log:
        Handler.log_file = open(args.log, "a", encoding="utf-8")

    try:
        Handler.root = args.root
        server = bind(args.port, args.any_port)
        port = server.server_address[1]
        if args.sample:
            prepare_sample(args.root, args.sample, "http://127.0.0.1:%d" % port, args.sample_files)
    except Exception as e:
        # A test shows this instead of waiting for a port that never comes.
        if args.control_dir:
            write_facts(args.control_dir, ["error=%s" % e])
        raise
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w") as f:
            f.write("%d\n" % port)
        os.replace(temp, args.port_file)
    if args.control_dir:
        write_facts(args.control_dir, ["port=%d" % port, "ready"])
        threading.Thread(target=watch_control, args=(args.control_dir, server), daemon=True).start()

    try:
        sys.stdout.write("port=%d\nready\n" % port)
        sys.stdout.flush()
    except (AttributeError, OSError):
        pass  # started without a standard output
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        if args.control_dir:
            try:
                os.remove(os.path.join(args.control_dir, "facts.txt"))
            except OSError:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
