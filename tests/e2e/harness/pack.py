"""The app built against a sound-pack server on loopback, and that server.

The pack's address and authority are compiled in, so the server needs a fixed
port and a certificate authority that outlives a run: both belong to the extra
build tree build-e2e-pack/. The port is derived from the checkout's path, so
checkouts side by side on one machine do not fight over it.
"""
import os
import select
import shutil
import subprocess
import sys
import zlib

from .app import REPO
from .poll import stop_process

TOOLS = os.path.join(REPO, "tools", "sound-pack")
BUILD_DIR = os.path.join(REPO, "build-e2e-pack")
CA_DIR = os.path.join(BUILD_DIR, "pack-ca")
PORT = 20000 + zlib.crc32(REPO.encode()) % 20000
URL = f"https://127.0.0.1:{PORT}/sounds.zip"
# The app gives up on a silent server after this many seconds (60 in a normal build).
STALL_SECONDS = 5


def _ca_usable(ca_pem):
    # The tool's authority lives 30 days; a tree older than that gets a new one (and a rebuild).
    return os.path.exists(ca_pem) and subprocess.run(
        ["openssl", "x509", "-checkend", str(2 * 86400), "-noout", "-in", ca_pem],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def build_app(log_path):
    """Configures and builds the host against URL, reusing the main build's page; returns the binary."""
    ca_pem = os.path.join(CA_DIR, "ca.pem")
    if not _ca_usable(ca_pem):
        shutil.rmtree(CA_DIR, ignore_errors=True)
        os.makedirs(CA_DIR)
        sys.path.insert(0, TOOLS)
        import serve
        serve.make_authority(CA_DIR)
    steps = [
        ["cmake", "-S", REPO, "-B", BUILD_DIR, "-G", "Ninja", "-DSONAVEL_TESTS=OFF", "-DSONAVEL_FUZZ=OFF",
         "-DSONAVEL_PREBUILT_PAGE=ON", f"-DSONAVEL_SOUND_PACK_URL={URL}", f"-DSONAVEL_SOUND_PACK_CA_FILE={ca_pem}",
         f"-DSONAVEL_DOWNLOAD_STALL_SECONDS={STALL_SECONDS}"],
        ["cmake", "--build", BUILD_DIR, "--target", "sonavel"],
    ]
    with open(log_path, "wb") as log:
        for step in steps:
            if subprocess.run(step, stdout=log, stderr=subprocess.STDOUT, timeout=1200).returncode != 0:
                with open(log_path, errors="replace") as f:
                    raise RuntimeError(f"building the loopback-pack app failed: {' '.join(step)}\n"
                                       + f.read()[-4000:])
    return os.path.join(BUILD_DIR, "host", "sonavel")


class PackServer:
    """tools/sound-pack/serve.py on PORT with the tree's authority."""

    def __init__(self, pack, log_path, *options):
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(TOOLS, "serve.py"), "--pack", pack, "--ca-dir", CA_DIR,
             "--port", str(PORT), *options],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        self.url = self.proc.stdout.readline().strip() if ready else ""
        if not self.url:
            self.stop()
            with open(log_path, errors="replace") as f:
                raise RuntimeError(f"serve.py did not start (status {self.proc.returncode}):\n{f.read()}")
        assert self.url == URL, f"server at {self.url}, app built for {URL}"

    def stop(self):
        stop_process(self.proc)
        if not self.log.closed:
            self.log.close()
