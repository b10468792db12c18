#!/usr/bin/python3
"""The soak: the app plays a mix with its window hidden (--shown: shown) for a long time while a
tray action (play/pause, mute, preset load in rotation) is clicked at a fixed
interval; PSS is sampled and the null sink watched for dropouts. Runs in its
own session bus (bench.py starts it under dbus-run-session), X server and
PulseAudio, so it can run beside other measurements."""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import numpy as np  # noqa: E402
from benchlib import procs  # noqa: E402
from benchlib.env import Env  # noqa: E402
from benchlib.listen import BLOCK, RATE, Listener  # noqa: E402
from benchlib.targets import AppSession, fresh_dir  # noqa: E402
from harness import app as app_mod  # noqa: E402
from harness.poll import wait_until  # noqa: E402
from harness.pulse import PulseServer  # noqa: E402
from harness.tray import TrayItem, WatcherProcess  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402

MIX = [
    ("nature_river", 0.18),
    ("nature_waves", 0.22),
    ("nature_fireplace", 0.18),
    ("noise_white", 0.35),
    ("noise_pink", 0.35),
]
PRESETS = [
    {
        "id": "soak-a",
        "name": "浸泡 A",
        "tracks": [{"soundId": s, "volume": v} for s, v in MIX[:3]],
        "createdAt": 1,
        "updatedAt": 1,
    },
    {
        "id": "soak-b",
        "name": "浸泡 B",
        "tracks": [{"soundId": s, "volume": v} for s, v in MIX[3:]],
        "createdAt": 2,
        "updatedAt": 2,
    },
]
# Each action then its undo, so the mix is audible most of the time and a
# dropout has something to show against.
ROTATION = ["toggle_play", "toggle_play", "toggle_mute", "toggle_mute", "preset_0", "preset_1"]


def dropouts(times, peaks, actions, threshold=0.003):
    """Silent runs of 10 ms to 1 s; longer ones are taken for a pause or a mute."""
    quiet = peaks <= threshold
    found = []
    run_start = None
    for i, q in enumerate(quiet):
        if q and run_start is None:
            run_start = i
        elif not q and run_start is not None:
            length = (i - run_start) * BLOCK / RATE
            if 0.010 <= length < 1.0:
                found.append((times[run_start], length))
            run_start = None
    near_action = sum(1 for t, _ in found if any(0 <= t - a < 1.0 for a in actions))
    return found, near_action


# Garbage collection saws memory up and down by several MiB within a minute or two;
# what it leaves behind each time is the floor, so the growth is the trend of the
# floor: the lowest sample of each such window, fitted by least squares.
FLOOR_WINDOW_S = 120


def growth_per_hour(t, own, seconds):
    """MiB/h by which the post-collection floor rises after a minute's warm-up;
    None when the soak is too short to show a trend (under 5 minutes)."""
    warm = t >= min(60, seconds / 4)
    t, own = t[warm], own[warm]
    if seconds < 300 or len(t) < 2:
        return None
    window = ((t - t[0]) // FLOOR_WINDOW_S).astype(int)
    floors = []
    for w in np.unique(window):
        wt, wm = t[window == w], own[window == w]
        if wt[-1] - wt[0] >= FLOOR_WINDOW_S / 2:  # a short last window would see too few troughs
            floors.append((wt[np.argmin(wm)], wm.min()))
    if len(floors) < 2:
        return None
    ft, fm = np.array(floors).T
    return float(np.polyfit(ft, fm, 1)[0] * 3600)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--installed", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--every", type=float, default=10)
    parser.add_argument(
        "--actions",
        default=",".join(ROTATION),
        help="comma-separated tray item ids clicked in turn (to single out one action)",
    )
    parser.add_argument("--shown", action="store_true", help="keep the window shown (by default the tray hides it)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    rotation = args.actions.split(",")

    work = fresh_dir(args.work)
    xvfb = Xvfb(os.path.join(work, "xvfb.log"))
    os.environ["DISPLAY"] = xvfb.display
    pulse = PulseServer(os.path.join(work, "pulse"))
    os.environ["PULSE_SERVER"] = pulse.server
    watcher = WatcherProcess(os.path.join(work, "watcher.log"))
    env = Env(work=work, binary=args.binary, display=xvfb.display, pulse=pulse)
    user = app_mod.UserDirs(fresh_dir(os.path.join(work, "user")))
    os.rmdir(user.data_dir) if os.path.isdir(user.data_dir) else None
    import subprocess

    subprocess.run(["cp", "-al", args.installed, user.data_dir], check=True)
    with open(os.path.join(user.data_dir, "sonavel.v1.json"), "w") as f:
        json.dump(
            {
                "state": {
                    "version": 1,
                    "globalVolume": 0.6,
                    "presets": PRESETS,
                    "mix": [{"trackId": f"t{i}", "soundId": s, "volume": v} for i, (s, v) in enumerate(MIX)],
                }
            },
            f,
        )
    app = AppSession(env, user).launch()
    listener = Listener(pulse, keep=False).start()
    result = {}
    try:
        app.wait_first_card()
        app.set_playing(True)
        wait_until(
            lambda: listener.first_sound_after(time.monotonic() - 0.1, timeout=0.2),
            timeout=20,
            what="the mix in the null sink",
        )
        menu = TrayItem(watcher.wait_item()).menu()
        if not args.shown:
            menu.click("toggle_window")
        started = time.monotonic()
        samples, actions, notes = [], [], {}
        k = 0
        next_action = started + args.every
        while time.monotonic() - started < args.seconds:
            samples.append((time.monotonic() - started, procs.memory(app.pid)[0], procs.own_pss_mib(app.pid)))
            if time.monotonic() >= next_action:
                item = rotation[k % len(rotation)]
                if menu.find(app_id=item) is None:
                    notes[item] = notes.get(item, 0) + 1
                else:
                    menu.click(item)
                    actions.append(time.monotonic())
                k += 1
                next_action += args.every
            if not app.alive():
                raise RuntimeError(f"the app exited during the soak ({app.proc.returncode})")
            time.sleep(min(1.0, max(0.05, next_action - time.monotonic())))
        times, peaks = listener.peaks(since=started)
        found, near = dropouts(times, peaks, actions)
        t = np.array([s[0] for s in samples])
        m = np.array([s[1] for s in samples])
        own = np.array([s[2] for s in samples])
        growth = growth_per_hour(t, own, args.seconds)
        result = {
            "pss_growth_mib_per_h": growth,
            "pss_first_mib": float(m[0]),
            "pss_last_mib": float(m[-1]),
            "own_first_mib": float(own[0]),
            "own_last_mib": float(own[-1]),
            "dropouts": len(found),
            "dropouts_near_actions": near,
            "longest_dropout_ms": 1000 * max((length for _, length in found), default=0.0),
            "actions": len(actions),
            # The raw series, so that a long soak can be looked at beyond its one figure.
            "samples": [[round(float(a), 1), round(float(b), 2), round(float(c), 2)] for a, b, c in samples],
            "action_times": [round(a - started, 1) for a in actions],
            "action_notes": (f"{near} of the dropouts within 1 s of an action; " if found else "")
            + (
                "; ".join(f"{item} not in the tray menu (skipped {n}×)" for item, n in notes.items())
                or "every action found in the tray menu"
            ),
        }
    finally:
        listener.stop()
        app.stop()
        watcher.stop()
        pulse.stop()
        xvfb.stop()
    with open(args.out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
