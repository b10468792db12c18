"""Install time and peak memory of the app for one pack over loopback, next to
curl -o plus bsdtar -xf of the same file in the same run. Run through
bench/pack-install.sh, which gives it a private session bus."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tools", "sound-pack"))

from harness import a11y, pack  # noqa: E402
from harness.app import App, UserDirs  # noqa: E402
from harness.poll import wait_until  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402
import synth_pack  # noqa: E402


def vm_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def timed(argv):
    """(seconds, peak RSS in KiB) of one command, as GNU time sees it: a child
    forked from this Python would inherit its peak RSS in its own rusage."""
    with tempfile.NamedTemporaryFile("r") as report:
        result = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", report.name, *argv],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed: {result.stderr}")
        seconds, kib = report.read().split()
    return float(seconds), int(kib)


def app_install(binary, display, root):
    """(seconds from the press until the region is gone, VmHWM before, VmHWM after) in KiB."""
    user = UserDirs(os.path.join(root, "user"))
    app = App(user, user.env(display=display), binary=binary, display=display)
    try:
        app.wait_window()
        button = app.find(role="push button", name="下载音频资源", timeout=30)
        time.sleep(1.0)  # let the page settle, so the baseline is the idle app
        before = vm_kib(app.pid, "VmHWM")
        start = time.monotonic()
        a11y.press(button)
        app.gone(name="音频资源", timeout=600)
        seconds = time.monotonic() - start
        after = vm_kib(app.pid, "VmHWM")
        if not os.path.exists(os.path.join(user.data_dir, "sounds", "silence.wav")):
            raise RuntimeError("the region went but the library is not installed:\n" + app.logs())
        return seconds, before, after
    finally:
        app.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pack", help="an existing pack; default: a synthetic one padded to --size")
    parser.add_argument("--size", type=synth_pack.parse_size, default=100 << 20)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="sonavel-bench-")
    xvfb = server = None
    try:
        binary = pack.build_app(os.path.join(root, "build.log"))
        pack_path = options.pack
        if not pack_path:
            pack_path = os.path.join(root, "sounds.zip")
            synth_pack.make(pack_path, pad_to=options.size, log=lambda *_: None)
        size = os.path.getsize(pack_path)
        server = pack.PackServer(pack_path, os.path.join(root, "serve.log"))
        xvfb = Xvfb(os.path.join(root, "xvfb.log"))
        os.environ["DISPLAY"] = xvfb.display
        print(f"pack: {size} bytes ({size / 2**20:.1f} MiB), served unthrottled at {pack.URL}")
        print(f"{'run':>3}  {'app s':>7} {'app VmHWM MiB (idle → peak)':>28}   "
              f"{'curl s':>7} {'bsdtar s':>8} {'sum s':>7} {'curl MiB':>8} {'bsdtar MiB':>10}")
        for run in range(1, options.runs + 1):
            seconds, before, after = app_install(binary, xvfb.display, os.path.join(root, f"app-{run}"))
            out = os.path.join(root, f"curl-{run}")
            os.makedirs(out)
            curl = timed(["curl", "-sS", "--fail", "--cacert", os.path.join(pack.CA_DIR, "ca.pem"),
                          "-o", os.path.join(out, "sounds.zip"), pack.URL])
            tar = timed(["bsdtar", "-xf", os.path.join(out, "sounds.zip"), "-C", out])
            print(f"{run:>3}  {seconds:>7.2f} {before / 1024:>13.1f} → {after / 1024:>8.1f}     "
                  f"{curl[0]:>7.2f} {tar[0]:>8.2f} {curl[0] + tar[0]:>7.2f} "
                  f"{curl[1] / 1024:>8.1f} {tar[1] / 1024:>10.1f}", flush=True)
            shutil.rmtree(out)
    finally:
        if server:
            server.stop()
        if xvfb:
            xvfb.stop()
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
