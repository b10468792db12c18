"""A long preset list: how long the host's main loop stalls and how its memory
grows at start, after one tray preset load and after a run of MPRIS Next calls.

    dbus-run-session -- /usr/bin/python3 bench/tray_presets.py [--bin PATH] [--presets 5000] [--nexts 1000]

A stall is the longest answer to an MPRIS property Get, asked every 20 ms from
another connection: the host answers it on its main loop. Memory is the host
process's PSS (the web process is left out: the list costs the host). Prints
one line per phase; nothing is asserted.
"""

import argparse
import json
import os
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from gi.repository import Gio, GLib  # noqa: E402
from harness import app as app_mod  # noqa: E402
from harness.mpris import BUS_NAME, PATH, PLAYER, PROPERTIES  # noqa: E402
from harness.poll import wait_until  # noqa: E402
from harness.pulse import PulseServer  # noqa: E402
from harness.tray import MENU_IFACE, TrayItem, WatcherProcess, _call  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402


def pss_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return float("nan")


class StallProbe:
    """Asks for PlaybackStatus every 20 ms and keeps each answer's latency."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.samples = []  # (monotonic at ask, seconds to answer)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _get(self, name):
        return self.bus.call_sync(
            BUS_NAME,
            PATH,
            PROPERTIES,
            "Get",
            GLib.Variant("(ss)", (PLAYER, name)),
            None,
            Gio.DBusCallFlags.NONE,
            120000,
            None,
        ).unpack()[0]

    def _run(self):
        while self.running:
            asked = time.monotonic()
            try:
                self._get("PlaybackStatus")
                self.samples.append((asked, time.monotonic() - asked))
            except GLib.Error:
                pass  # the player is not on the bus yet
            time.sleep(0.02)

    def worst_since(self, since):
        return max((lat for at, lat in self.samples if at >= since), default=0.0)

    def stop(self):
        self.running = False
        self.thread.join(5)


def seed(user, count):
    presets = [
        {
            "id": f"p{i:05d}",
            "name": f"预设 {i:05d}",
            "tracks": [{"soundId": "tone_432" if i % 2 else "tone_528", "volume": 0.5}],
            "createdAt": 1000 + i,
            "updatedAt": 1000 + i,
        }
        for i in range(count)
    ]
    os.makedirs(user.data_dir, exist_ok=True)
    record = {"version": 1, "globalVolume": 0.6, "presets": presets, "mix": []}
    with open(os.path.join(user.data_dir, "sonavel.v1.json"), "w") as f:
        json.dump({"state": record}, f)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=app_mod.binary_path())
    parser.add_argument("--presets", type=int, default=5000)
    parser.add_argument("--nexts", type=int, default=1000)
    parser.add_argument("--settle", type=float, default=4.0, help="seconds watched after each phase")
    args = parser.parse_args()
    if args.presets < 2:
        parser.error("--presets: at least 2, so that the tray has a second preset to load")

    with tempfile.TemporaryDirectory(prefix="sonavel-tray-bench-") as root:
        xvfb = Xvfb(os.path.join(root, "xvfb.log"))
        os.makedirs(os.path.join(root, "pulse"))
        pulse = PulseServer(os.path.join(root, "pulse"))
        watcher = WatcherProcess(os.path.join(root, "watcher.log"))
        user = app_mod.UserDirs(os.path.join(root, "user"))
        seed(user, args.presets)
        probe = StallProbe()
        app = None
        try:
            began = time.monotonic()
            app = app_mod.App(
                user, user.env(display=xvfb.display, extra=pulse.env()), binary=args.bin, display=xvfb.display
            )
            menu = TrayItem(watcher.wait_item(timeout=60)).menu()

            def layout():
                # A long menu takes the host longer than the harness's usual D-Bus timeout to serialise.
                raw = _call(
                    menu.bus_name,
                    menu.path,
                    MENU_IFACE,
                    "GetLayout",
                    GLib.Variant("(iias)", (0, -1, [])),
                    "(u(ia{sv}av))",
                    timeout_ms=120000,
                )[1]
                return list(menu._node(raw).walk())

            def shown_presets():
                return sum(
                    1 for i in layout() if (i.app_id or "").startswith("preset_") and i.app_id != "preset_empty_hint"
                )

            def click(app_id):
                item = next(i for i in layout() if i.app_id == app_id)
                _call(
                    menu.bus_name,
                    menu.path,
                    MENU_IFACE,
                    "Event",
                    GLib.Variant("(isvu)", (item.id, "clicked", GLib.Variant("i", 0), 0)),
                    timeout_ms=120000,
                )

            # The page has reported its list once the player can step through it.
            wait_until(lambda: probe._get("CanGoNext") is True, timeout=120, what="the preset list reaching the host")
            time.sleep(args.settle)
            print(
                f"start: worst stall {probe.worst_since(began) * 1000:.0f} ms, "
                f"host PSS {pss_mib(app.pid):.1f} MiB, tray shows {shown_presets()} presets",
                flush=True,
            )

            since = time.monotonic()
            click("preset_1")
            wait_until(
                lambda: probe._get("Metadata")["xesam:title"] == "预设 00001",
                timeout=120,
                what="the tray's preset loaded",
            )
            time.sleep(args.settle)
            print(
                f"tray load: worst stall {probe.worst_since(since) * 1000:.0f} ms, host PSS {pss_mib(app.pid):.1f} MiB",
                flush=True,
            )

            since = time.monotonic()
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            for _ in range(args.nexts):
                bus.call_sync(BUS_NAME, PATH, PLAYER, "Next", None, None, Gio.DBusCallFlags.NONE, 120000, None)
            calls = time.monotonic() - since
            time.sleep(args.settle)
            print(
                f"{args.nexts} Next: calls took {calls:.1f} s, worst stall {probe.worst_since(since) * 1000:.0f} ms, "
                f"host PSS {pss_mib(app.pid):.1f} MiB",
                flush=True,
            )
        finally:
            probe.stop()
            if app:
                app.stop()
            watcher.stop()
            pulse.stop()
            xvfb.stop()


if __name__ == "__main__":
    main()
