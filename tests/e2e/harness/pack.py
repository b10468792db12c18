"""The app built against a sound-pack server on loopback, and that server; and
the app built against a pack on disk (a file:// address).

The pack's address and authority are compiled in, so the server needs a fixed
port and a certificate authority that outlives a run: both belong to the extra
build tree build-e2e-pack/. The port is derived from the checkout's path, so
checkouts side by side on one machine do not fight over it. The file:// build
lives in build-e2e-file/ and reads build-e2e-file/pack/sounds.zip.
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
FILE_BUILD_DIR = os.path.join(REPO, "build-e2e-file")
FILE_PACK = os.path.join(FILE_BUILD_DIR, "pack", "sounds.zip")
FILE_URL = "file://" + FILE_PACK
# The address of the Debian package's build (scripts/package.sh), where
# sonavel-sounds puts the pack; its tree is build-e2e-packaged/.
PACKAGED_BUILD_DIR = os.path.join(REPO, "build-e2e-packaged")
PACKAGED_PACK = "/usr/share/sonavel/sounds.zip"
PACKAGED_URL = "file://" + PACKAGED_PACK


def _ca_usable(ca_pem):
    # The tool's authority lives 30 days; a tree older than that gets a new one (and a rebuild).
    return (
        os.path.exists(ca_pem)
        and subprocess.run(
            ["openssl", "x509", "-checkend", str(2 * 86400), "-noout", "-in", ca_pem],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        ).returncode
        == 0
    )


def build_app(log_path):
    """Configures and builds the host against URL, reusing the main build's page; returns the binary."""
    ca_pem = os.path.join(CA_DIR, "ca.pem")
    if not _ca_usable(ca_pem):
        shutil.rmtree(CA_DIR, ignore_errors=True)
        os.makedirs(CA_DIR)
        sys.path.insert(0, TOOLS)
        import serve

        serve.make_authority(CA_DIR)
    return _build(
        BUILD_DIR,
        [
            f"-DSONAVEL_SOUND_PACK_URL={URL}",
            f"-DSONAVEL_SOUND_PACK_CA_FILE={ca_pem}",
            f"-DSONAVEL_DOWNLOAD_STALL_SECONDS={STALL_SECONDS}",
        ],
        log_path,
    )


def build_file_app(log_path):
    """Configures and builds the host against FILE_URL; returns the binary. The pack goes to FILE_PACK."""
    os.makedirs(os.path.dirname(FILE_PACK), exist_ok=True)
    return _build(FILE_BUILD_DIR, [f"-DSONAVEL_SOUND_PACK_URL={FILE_URL}", "-DSONAVEL_SOUND_PACK_CA_FILE="], log_path)


def build_packaged_address_app(log_path):
    """Configures and builds the host against PACKAGED_URL, as the Debian package is; returns the binary."""
    return _build(
        PACKAGED_BUILD_DIR, [f"-DSONAVEL_SOUND_PACK_URL={PACKAGED_URL}", "-DSONAVEL_SOUND_PACK_CA_FILE="], log_path
    )


def _build(build_dir, options, log_path):
    steps = [
        [
            "cmake",
            "-S",
            REPO,
            "-B",
            build_dir,
            "-G",
            "Ninja",
            "-DSONAVEL_TESTS=OFF",
            "-DSONAVEL_FUZZ=OFF",
            "-DSONAVEL_PREBUILT_PAGE=ON",
            *options,
        ],
        ["cmake", "--build", build_dir, "--target", "sonavel"],
    ]
    with open(log_path, "wb") as log:
        for step in steps:
            if subprocess.run(step, stdout=log, stderr=subprocess.STDOUT, timeout=1200).returncode != 0:
                with open(log_path, errors="replace") as f:
                    raise RuntimeError(
                        f"building the app for a pack test failed: {' '.join(step)}\n" + f.read()[-4000:]
                    )
    return os.path.join(build_dir, "host", "sonavel")


class PackServer:
    """tools/sound-pack/serve.py on PORT with the tree's authority."""

    def __init__(self, pack, log_path, *options):
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            [
                sys.executable,
                os.path.join(TOOLS, "serve.py"),
                "--pack",
                pack,
                "--ca-dir",
                CA_DIR,
                "--port",
                str(PORT),
                *options,
            ],
            stdout=subprocess.PIPE,
            stderr=self.log,
            text=True,
        )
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
