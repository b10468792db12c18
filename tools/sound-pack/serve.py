#!/usr/bin/env python3
"""Serves a sound pack over HTTPS on loopback, signed by a throwaway authority.

  serve.py --pack sounds.zip --ca-dir DIR [--port N] [--throttle BYTES_PER_SEC]
           [--status CODE] [--no-length] [--break-after BYTES] [--stall-after BYTES]
           [--length BYTES] [--endless] [--stall SECONDS]

On start it prints one line, the pack's URL (https://127.0.0.1:PORT/sounds.zip),
and keeps serving until killed. DIR receives ca.pem, the authority to trust
(for instance through SONAVEL_SOUND_PACK_CA_FILE); an authority already in DIR
is reused, so a build configured against it keeps working across restarts.
/hop/N answers a redirect to /hop/N-1, and /hop/0 one to /sounds.zip.
Hostile modes for the installer's bounds: --length announces a length other
than the pack's, --endless follows the pack with zeros that never end, and
--stall waits before it answers at all.
"""

import argparse
import http.server
import os
import ssl
import subprocess
import sys
import time

HOST = "127.0.0.1"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_authority(ca_dir):
    """A CA (kept if present) and a fresh server certificate for 127.0.0.1 signed by it."""
    os.makedirs(ca_dir, exist_ok=True)
    ca_key, ca_pem = os.path.join(ca_dir, "ca.key"), os.path.join(ca_dir, "ca.pem")
    if not (os.path.exists(ca_key) and os.path.exists(ca_pem)):
        openssl(
            "req",
            "-x509",
            "-newkey",
            "ec",
            "-pkeyopt",
            "ec_paramgen_curve:prime256v1",
            "-nodes",
            "-keyout",
            ca_key,
            "-out",
            ca_pem,
            "-days",
            "30",
            "-subj",
            "/CN=Sonavel test pack authority",
            "-addext",
            "basicConstraints=critical,CA:TRUE",
            "-addext",
            "keyUsage=critical,keyCertSign",
        )
    key, csr, cert = (os.path.join(ca_dir, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(ca_dir, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl(
        "req",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-keyout",
        key,
        "-out",
        csr,
        "-subj",
        "/CN=127.0.0.1",
    )
    openssl(
        "x509",
        "-req",
        "-in",
        csr,
        "-CA",
        ca_pem,
        "-CAkey",
        ca_key,
        "-CAcreateserial",
        "-out",
        cert,
        "-days",
        "30",
        "-extfile",
        ext,
    )
    return ca_pem, cert, key


def handler_for(options):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path.startswith("/hop/"):
                left = int(self.path[len("/hop/") :] or 0)
                self.send_response(302)
                self.send_header("Location", "/sounds.zip" if left <= 0 else f"/hop/{left - 1}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if self.path != "/sounds.zip":
                self.send_error(404)
                return
            if options.stall:
                time.sleep(options.stall)
            if options.status != 200:
                self.send_response(options.status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(options.pack, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            if not options.no_length:
                self.send_header("Content-Length", str(options.length if options.length is not None else len(body)))
            self.end_headers()
            if options.break_after is not None:
                body = body[: options.break_after]
            if options.stall_after is not None:
                self.wfile.write(body[: options.stall_after])
                self.wfile.flush()
                # Keeps the connection open and silent until the client gives up.
                while self.connection.recv(1):
                    pass
                return
            self.send_body(body)
            if options.endless:
                self.send_endless()
            if options.break_after is not None:
                self.wfile.flush()
                self.connection.shutdown(2)

        def send_body(self, body):
            if not options.throttle:
                self.wfile.write(body)
                return
            # Twenty slices a second at the given rate.
            step = max(1, options.throttle // 20)
            start = time.monotonic()
            for sent in range(0, len(body), step):
                due = start + sent / options.throttle
                time.sleep(max(0.0, due - time.monotonic()))
                self.wfile.write(body[sent : sent + step])
                self.wfile.flush()

        def send_endless(self):
            zeros = bytes(64 * 1024)
            try:
                while True:
                    self.send_body(zeros)
            except OSError:  # the client hung up
                pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--ca-dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--throttle", type=int, default=0, help="bytes per second; 0: as fast as possible")
    parser.add_argument("--status", type=int, default=200, help="answer /sounds.zip with this status")
    parser.add_argument("--no-length", action="store_true", help="announce no Content-Length")
    parser.add_argument("--break-after", type=int, help="close the connection after this many body bytes")
    parser.add_argument("--length", type=int, help="announce this Content-Length instead of the pack's")
    parser.add_argument("--endless", action="store_true", help="after the pack, send zeros until the client leaves")
    parser.add_argument("--stall", type=float, default=0, help="seconds to wait before answering /sounds.zip")
    parser.add_argument(
        "--stall-after", type=int, help="send this many body bytes, then nothing while the connection lasts"
    )
    options = parser.parse_args()

    _, cert, key = make_authority(options.ca_dir)
    server = http.server.ThreadingHTTPServer((HOST, options.port), handler_for(options))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"https://{HOST}:{server.server_address[1]}/sounds.zip", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
