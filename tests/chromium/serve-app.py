#!/usr/bin/env python3
"""The fixture web app over HTTPS on loopback, for the browser tests.

Usage: serve-app.py ROOT HOSTS PORT WORKDIR [--certificate-only]
Makes a self-signed certificate for HOSTS (comma-separated; the first is its
subject) in WORKDIR (or keeps the one there),
prints one line
"ready PORT SPKI" (SPKI: base64 SHA-256 of the certificate's public key, what
Chromium is told to trust), then serves ROOT on 127.0.0.1:PORT (0: any free
port) until killed. Every request path is appended to WORKDIR/requests.log.
"""
import base64
import functools
import hashlib
import http.server
import os
import ssl
import subprocess
import sys


def make_certificate(hosts, workdir):
    key = os.path.join(workdir, "key.pem")
    cert = os.path.join(workdir, "cert.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + hosts[0],
                        "-addext", "subjectAltName=" + ",".join("DNS:" + h for h in hosts)], check=True,
                       capture_output=True)
    public = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                            capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=public, check=True,
                         capture_output=True).stdout
    return key, cert, base64.b64encode(hashlib.sha256(der).digest()).decode()


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None

    def do_GET(self):
        with open(self.log_path, "a") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/pro/files/"):
            # A download: the page's link to a file the browser saves.
            body = b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x04\x00\xff\x2f\x00"
            self.send_response(200)
            self.send_header("Content-Type", "audio/midi")
            self.send_header("Content-Disposition", 'attachment; filename="accord.mid"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    root, host, port, workdir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    key, cert, spki = make_certificate(host.split(","), workdir)
    if "--certificate-only" in sys.argv[5:]:
        print("ready", port, spki, flush=True)
        return
    Handler.log_path = os.path.join(workdir, "requests.log")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", server.server_address[1], spki, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
