#!/usr/bin/env python3
"""Loopback HTTPS server that plays the web service for the client tests.

It listens on 127.0.0.1 only, prints "PORT <n>" once it accepts connections
and re-reads its JSON configuration before every request, so a test changes
the answers by rewriting that file. Every request is appended to a journal
("METHOD path<TAB>user agent<TAB>TLS version" per line) that the test reads back;
every GET of a file also appends the number of body bytes it wrote to a second
journal, so a test sees where a client broke a transfer off.

Configuration keys (all optional):
  key_hex        AES-256 key (64 hex digits) of the status reply
  status         {"token": "OK>", "text": "...", "url": "..."} or {"plain": "..."}
  files_dir      folder whose files are served by GET and answered by HEAD
  delay_ms       pause before any answer
  chunk_size     body bytes per write (default 16384)
  chunk_delay_ms pause between two body writes
  redirect_to    answer every request with 302 to this location
  body_size      answer every file request with a made-up body of this many bytes
  announce_length  the Content-Length to announce instead of the body's own
  no_length      announce no length: the body ends when the connection closes
  cut_after      send only this many body bytes of a file, then close

The status reply is Base64 of a 16-byte IV followed by the AES-256-CBC
ciphertext (PKCS#7), made by the openssl command, not by the code under test.
"""

import argparse
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


FILLER = (b"x" * 63 + b"\n") * 256


def made_up_body(pos, n):
    """n bytes of an endless filler text, starting at offset pos."""
    out = bytearray()
    while len(out) < n:
        start = (pos + len(out)) % len(FILLER)
        out += FILLER[start:start + n - len(out)]
    return bytes(out)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "LoopbackTest/1.0"

    def log_message(self, fmt, *args):  # keep the test output clean
        pass

    def setup(self):
        # The handshake runs here, on the request's own thread, so a client
        # that fails or stalls it never blocks the accepting loop.
        self.request.do_handshake()
        super().setup()

    def _config(self):
        try:
            with open(self.server.config_path, "r", encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def _journal(self):
        with self.server.journal_lock:
            with open(self.server.journal_path, "a", encoding="utf-8") as f:
                f.write("%s %s\t%s\t%s\n" % (self.command, self.path,
                                              self.headers.get("User-Agent", ""), self.request.version()))

    def _journal_sent(self, count):
        with self.server.journal_lock:
            with open(self.server.sent_path, "a", encoding="utf-8") as f:
                f.write("%d\n" % count)

    def _send(self, code, body, head_only, cfg, is_file=False):
        """body is bytes or, for a made-up body, its length."""
        total = body if isinstance(body, int) else len(body)
        announced = total
        send_length = True
        to_send = total
        if is_file:
            announced = int(cfg.get("announce_length", total))
            send_length = not cfg.get("no_length")
            if "cut_after" in cfg:
                to_send = min(total, int(cfg["cut_after"]))
                self.close_connection = True
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        if send_length:
            self.send_header("Content-Length", str(announced))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if head_only:
            return
        size = int(cfg.get("chunk_size", 16384)) or 16384
        pause = cfg.get("chunk_delay_ms", 0) / 1000.0
        sent = 0
        try:
            for pos in range(0, to_send, size):
                n = min(size, to_send - pos)
                if isinstance(body, int):
                    self.wfile.write(made_up_body(pos, n))
                else:
                    self.wfile.write(body[pos:pos + n])
                self.wfile.flush()
                sent += n
                if pause and pos + size < to_send:
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        if is_file:
            self._journal_sent(sent)

    def _status_reply(self, cfg):
        st = cfg.get("status", {})
        if "plain" in st:
            plain = st["plain"]
        else:
            plain = st.get("token", "")
            if "text" in st:
                plain += "text=" + st["text"] + ";"
            if "url" in st:
                plain += "url=" + st["url"] + ";"
        iv = os.urandom(16)
        ct = subprocess.run(
            ["openssl", "enc", "-aes-256-cbc", "-K", cfg.get("key_hex", ""), "-iv", iv.hex()],
            input=plain.encode("utf-8"), stdout=subprocess.PIPE, check=True).stdout
        return base64.b64encode(iv + ct)

    def _file(self, cfg, path):
        root = cfg.get("files_dir")
        if not root:
            return None
        name = urllib.parse.unquote(path.lstrip("/"))
        full = os.path.realpath(os.path.join(root, name))
        if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def _answer(self, head_only):
        self._journal()
        cfg = self._config()
        if cfg.get("delay_ms"):
            time.sleep(cfg["delay_ms"] / 1000.0)
        if cfg.get("redirect_to"):
            self.send_response(302)
            self.send_header("Location", cfg["redirect_to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = urllib.parse.urlsplit(self.path).path
        if path.endswith(".php"):
            self._send(200, self._status_reply(cfg), head_only, cfg)
            return
        body = int(cfg["body_size"]) if "body_size" in cfg else self._file(cfg, path)
        if body is None:
            self._send(404, b"not found", head_only, cfg)
        else:
            self._send(200, body, head_only, cfg, is_file=True)

    def do_GET(self):
        self._answer(False)

    def do_HEAD(self):
        self._answer(True)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # failed handshakes are what some tests want


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--config", required=True)
    ap.add_argument("--journal", required=True)
    ap.add_argument("--sent", required=True)
    ap.add_argument("--tls13-only", action="store_true")
    args = ap.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3 if args.tls13_only else ssl.TLSVersion.TLSv1_2

    srv = Server(("127.0.0.1", 0), Handler)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True, do_handshake_on_connect=False)
    srv.config_path = args.config
    srv.journal_path = args.journal
    srv.sent_path = args.sent
    srv.journal_lock = threading.Lock()
    open(args.journal, "a").close()
    open(args.sent, "a").close()
    print("PORT %d" % srv.server_address[1], flush=True)

    # Ends with the test: stdin closes when the test process drops the pipe.
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
