#!/usr/bin/python3
"""Sonavel's benchmark: start-up, memory, CPU, click-to-sound, install, loop
seams, size and a soak, beside a Chromium app window, a GStreamer pipeline and
curl + bsdtar. Run it through bench/run.sh (private session bus).

A long preset list's main-loop stalls and memory are measured on their own by
bench/tray_presets.py (its docstring says how to run it)."""

import argparse
import contextlib
import ctypes
import datetime
import json
import os
import platform
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from urllib.parse import unquote

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

import soak as soak_mod  # noqa: E402
from benchlib import pack, procs, seams  # noqa: E402
from benchlib.env import Env  # noqa: E402
from benchlib.listen import Listener  # noqa: E402
from benchlib.results import Results  # noqa: E402
from benchlib.targets import MIX_RECORDINGS, NOISE_TAB, AppSession, ChromiumSession, GstSession, fresh_dir  # noqa: E402
from harness import a11y, app as app_mod, pack as loopback  # noqa: E402
from harness.poll import wait_until  # noqa: E402
from harness.pulse import PulseServer  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402

# The app built against the loopback pack server lives beside its tests' copy.
BUILD = loopback.BUILD_DIR
PACK_URL = loopback.URL
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"  # where Debian's libcurl looks by default

FULL = dict(
    runs=5,
    shown_s=60,
    hidden_s=30,
    paused_s=30,
    soak_s=20 * 60,
    soak_every_s=10,
    pack_bytes=100 << 20,
    seam_files=5,
    seam_s=10,
    grid_runs=3,
    grid_s=30,
    catalogue_runs=2,
    catalogue_settle_s=60,
    load_s=60,
)
REDUCED = dict(
    runs=1,
    shown_s=8,
    hidden_s=4,
    paused_s=4,
    soak_s=40,
    soak_every_s=10,
    pack_bytes=12 << 20,
    seam_files=1,
    seam_s=7,
    grid_runs=1,
    grid_s=6,
    catalogue_runs=1,
    catalogue_settle_s=20,
    load_s=20,
)


# The page keeps the output open this long after a pause (PAUSE_GRACE_MS), and a little more.
PAUSE_GRACE_S = 32.0


def log(*parts):
    print(f"[{time.strftime('%H:%M:%S')}]", *parts, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def new_user(env, name, installed, library=None):
    """A fresh user; with `installed`, holding the synthetic library, or `library` instead."""
    user = app_mod.UserDirs(fresh_dir(os.path.join(env.work, "users", name)))
    if installed:
        shutil.rmtree(user.data_dir, ignore_errors=True)
        # Hard links: an installed library per launch without copying 100 MB each time.
        subprocess.run(["cp", "-al", library or env.installed, user.data_dir], check=True)
    return user


def stop_all(*sessions):
    for s in sessions:
        if s is not None:
            s.stop()


# --- figures -----------------------------------------------------------------


def size(env, res):
    dist = os.path.join(REPO, "dist")
    files = [os.path.join(d, f) for d, _, fs in os.walk(dist) for f in fs]
    plain = sum(os.path.getsize(f) for f in files)
    brotli = int(
        subprocess.run(
            [
                "node",
                "-e",
                "const z=require('zlib'),fs=require('fs');let n=0;for(const f of process.argv.slice(1))"
                "n+=z.brotliCompressSync(fs.readFileSync(f),{params:{[z.constants.BROTLI_PARAM_QUALITY]:11}}).length;"
                "console.log(n)",
                *files,
            ],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
    )
    stripped = os.path.join(env.work, "sonavel.stripped")
    subprocess.run(["strip", "-o", stripped, env.binary], check=True)
    installed = int(
        subprocess.run(
            ["du", "-sk", "--apparent-size", env.installed], check=True, capture_output=True, text=True
        ).stdout.split()[0]
    )
    for key, label, unit, value, digits in [
        ("size_page", "Size: page assets, plain", "KiB", plain / 1024, 0),
        ("size_page_br", "Size: page assets, Brotli", "KiB", brotli / 1024, 0),
        ("size_exe", "Size: executable as built (RelWithDebInfo)", "MiB", os.path.getsize(env.binary) / 2**20, 2),
        ("size_exe_stripped", "Size: executable stripped", "MiB", os.path.getsize(stripped) / 2**20, 2),
        ("size_installed", "Size: installed sound library", "MiB", installed / 1024, 1),
    ]:
        res.row(key, label, unit, digits)
        res.add(key, "Sonavel", value)


def session(env, kind, name):
    """The app with an installed library, or Chromium with a fresh profile."""
    if kind == "Sonavel":
        return AppSession(env, new_user(env, name, installed=True))
    return ChromiumSession(env, fresh_dir(os.path.join(env.work, "profiles", name)))


# The app's own start-up marks (SONAVEL_TRACE), in the order they come.
STARTUP_PHASES = [
    ("main", "process start → main (loading and linking the libraries)"),
    ("gtk", "GTK ready"),
    ("view", "view created"),
    ("load-started", "web process up, page load started"),
    ("loaded", "document loaded and parsed"),
    ("answered sounds_status", "library status answered"),
    ("answered store.load", "stored state answered"),
]


def trace_marks(log_path, offset, t_launch):
    """Each mark's first time, in ms after `t_launch`, from the log written since `offset`."""
    marks = {}
    with open(log_path, errors="replace") as f:
        f.seek(offset)
        for line in f:
            if line.startswith("sonavel-trace "):
                words = line.split()
                marks.setdefault(" ".join(words[1:-1]), float(words[-1]) - 1000 * t_launch)
    return marks


def start_up(env, res, runs):
    res.row(
        "start_cold",
        "Start-up, cold (page cache dropped, second launch of the user): process start → first card on the a11y bus",
        "ms",
        0,
    )
    res.row("start_warm", "Start-up, warm (third launch)", "ms", 0)
    res.row("start_first", "Start-up, first launch of a new user (page cache warm)", "ms", 0)
    for i, (_, label) in enumerate(STARTUP_PHASES):
        res.row(f"start_phase_{i}", f"Start-up phases, warm: {label}", "ms", 0)
    dropped = []
    for i in range(runs):
        times = {}
        for kind in ("Sonavel", "Chromium"):
            if kind == "Sonavel":
                user = new_user(env, f"start-{i}", installed=False)
                make = lambda: AppSession(env, user)  # noqa: E731
            else:
                profile = fresh_dir(os.path.join(env.work, "profiles", f"start-{i}"))
                make = lambda: ChromiumSession(env, profile)  # noqa: E731
            # The first launch of a new user fills per-user caches (GStreamer's plugin
            # registry, Mesa's shaders, the browser profile): a one-time cost that a
            # start after a reboot does not pay, so it has a row of its own.
            for key in ("start_first", "start_cold", "start_warm"):
                if key == "start_cold":
                    dropped.append(procs.drop_caches())
                s = make()
                log_path = os.path.join(user.root, "logs", "app.out") if kind == "Sonavel" else None
                offset = os.path.getsize(log_path) if log_path and os.path.exists(log_path) else 0
                s.launch()
                try:
                    t = s.wait_first_card()
                    times[(key, kind)] = 1000 * (t - s.t_launch)
                    res.add(key, kind, times[(key, kind)])
                    if log_path and key == "start_warm":
                        marks = trace_marks(log_path, offset, s.t_launch)
                        for n, (mark, _) in enumerate(STARTUP_PHASES):
                            res.add(f"start_phase_{n}", kind, marks.get(mark))
                    time.sleep(1.0)
                finally:
                    s.stop()
        for key in ("start_cold", "start_warm", "start_first"):
            res.ratio(key, "Sonavel/Chromium", times.get((key, "Sonavel")), times.get((key, "Chromium")))
        log(f"start-up run {i + 1}/{runs}", {f"{k[0]}/{k[1]}": round(v) for k, v in times.items()})
    if not all(dropped):
        res.note(
            'Cold start-up: the page cache could not be dropped here, so "cold" is only the user\'s second launch.'
        )


def _sound_on(listener, timeout=20):
    t = listener.first_sound_after(time.monotonic() - 0.05, timeout=timeout)
    if t is None:
        raise RuntimeError("no sound in the null sink")


def _cpu_once_sounding(session, listener, seconds):
    """The program's CPU over `seconds`, from shortly after its sound reaches the sink."""
    _sound_on(listener)
    time.sleep(1.5)
    cpu = procs.CpuWindow(session.pids).start()
    time.sleep(seconds)
    return cpu.stop()


def memory_cpu(env, res, runs, shown_s, hidden_s, paused_s, with_memory=True):
    """Per run: the app, Chromium and GStreamer in turn play the same mix; CPU
    over each window, PSS idle and after the shown window."""
    windows = [("shown", shown_s), ("hidden", hidden_s), ("paused", paused_s)]
    windows = [(w, s) for w, s in windows if s]
    if with_memory:
        res.row("pss_idle", "Memory: PSS of all processes, idle after start", "MiB", 0)
        res.row(
            "pss_playing",
            f"Memory: PSS after {shown_s} s playing {len(MIX_RECORDINGS)} recordings",
            "MiB",
            0,
            baseline="GStreamer",
        )
    states = {
        "shown": f"playing, window shown ({len(MIX_RECORDINGS)} playing cards in view)",
        "hidden": "playing, window hidden",
        "paused": f"paused (from {PAUSE_GRACE_S:.0f} s after the pause: past the output's grace time)",
    }
    for w, seconds in windows:
        res.row(
            f"cpu_{w}",
            f"CPU: {states[w]}, over {seconds} s",
            "% of one core",
            2,
            baseline="GStreamer" if w != "paused" else None,
        )
        res.row(
            f"pulse_{w}",
            f"CPU of PulseAudio meanwhile ({w})",
            "% of one core",
            2,
            baseline="GStreamer" if w != "paused" else None,
        )
    gst_window = shown_s or hidden_s
    for i in range(runs):
        figures = {}
        for kind in ("Sonavel", "Chromium", "GStreamer"):
            with Listener(env.pulse, keep=False) as listener:
                if kind == "GStreamer":
                    s = GstSession(env).launch()
                    try:
                        _sound_on(listener)
                        time.sleep(1.0)
                        cpu, pulse = (
                            procs.CpuWindow(s.pids).start(),
                            procs.CpuWindow(lambda: [env.pulse.proc.pid]).start(),
                        )
                        time.sleep(gst_window)
                        figures[("cpu", kind)] = cpu.stop()
                        figures[("pulse", kind)] = pulse.stop()
                        figures[("pss_playing", kind)] = s.memory()[0]
                        if listener.silent_now(1.0):
                            res.note(f"GStreamer, run {i + 1}: silent at the end of its window.")
                    finally:
                        s.stop()
                    continue
                s = session(env, kind, f"cpu-{i}").launch()
                try:
                    s.wait_first_card()
                    time.sleep(3.0)
                    figures[("pss_idle", kind)], parts = s.memory()
                    s.build_mix()
                    _sound_on(listener)
                    time.sleep(1.0)
                    for w, seconds in windows:
                        if w == "hidden":
                            s.hide()
                        if w == "paused":
                            if "hidden" in dict(windows):
                                s.show()
                            s.set_playing(False)
                            # A pause keeps the output open for a grace time; what a pause costs is after it.
                            time.sleep(PAUSE_GRACE_S)
                        time.sleep(0.5)
                        cpu, pulse = (
                            procs.CpuWindow(s.pids).start(),
                            procs.CpuWindow(lambda: [env.pulse.proc.pid]).start(),
                        )
                        threads = procs.ThreadCpuWindow(s.pids).start()
                        time.sleep(seconds)
                        figures[(f"cpu_{w}", kind)] = cpu.stop()
                        if kind == "Sonavel":
                            res.threads[w] = threads.stop()
                        figures[(f"pulse_{w}", kind)] = pulse.stop()
                        if w == "shown":
                            figures[("pss_playing", kind)], parts = s.memory()
                            figures[("parts", kind)] = parts
                            figures[("mappings", kind)] = procs.pss_by_mapping(s.pids())
                        if w in ("shown", "hidden") and listener.silent_now(1.0):
                            res.note(f"{kind}, run {i + 1}: silent at the end of the {w} window.")
                finally:
                    s.stop()
        for w, _ in windows:
            for kind in ("Sonavel", "Chromium"):
                res.add(f"cpu_{w}", kind, figures.get((f"cpu_{w}", kind)))
                res.add(f"pulse_{w}", kind, figures.get((f"pulse_{w}", kind)))
            if w != "paused":
                # GStreamer has no window: the one pipeline figure stands beside both window states.
                res.add(f"cpu_{w}", "baseline", figures.get(("cpu", "GStreamer")))
                res.add(f"pulse_{w}", "baseline", figures.get(("pulse", "GStreamer")))
                res.ratio(
                    f"cpu_{w}",
                    "Sonavel/GStreamer",
                    figures.get((f"cpu_{w}", "Sonavel")),
                    figures.get(("cpu", "GStreamer")),
                )
            res.ratio(
                f"cpu_{w}",
                "Sonavel/Chromium",
                figures.get((f"cpu_{w}", "Sonavel")),
                figures.get((f"cpu_{w}", "Chromium")),
            )
        if with_memory:
            for key in ("pss_idle", "pss_playing"):
                for kind in ("Sonavel", "Chromium"):
                    res.add(key, kind, figures.get((key, kind)))
                res.ratio(key, "Sonavel/Chromium", figures.get((key, "Sonavel")), figures.get((key, "Chromium")))
            res.add("pss_playing", "baseline", figures.get(("pss_playing", "GStreamer")))
            res.breakdown = {
                k: {p: round(v) for p, v in figures[("parts", k)].items()}
                for k in ("Sonavel", "Chromium")
                if ("parts", k) in figures
            }
            res.mappings = {k: figures[("mappings", k)] for k in ("Sonavel", "Chromium") if ("mappings", k) in figures}
        log(
            f"memory/cpu run {i + 1}/{runs}",
            {f"{a}/{b}": round(v, 2) for (a, b), v in figures.items() if isinstance(v, float)},
        )


def cpu_still(env, res, runs, seconds):
    """The shown window's figure with the desktop's "reduce motion" on: the same
    mix without the halo's breath, which shows what the breath costs."""
    res.row(
        "cpu_still",
        f"CPU: playing, window shown, reduced motion (halos still), over {seconds} s",
        "% of one core",
        2,
        baseline="GStreamer",
    )
    for i in range(runs):
        got = {}
        with Listener(env.pulse, keep=False) as listener:
            for kind in ("Sonavel", "Chromium", "GStreamer"):
                s = GstSession(env) if kind == "GStreamer" else session(env, kind, f"still-{i}")
                if kind != "GStreamer":
                    s.reduced_motion = True
                s.launch()
                try:
                    if kind != "GStreamer":
                        s.wait_first_card()
                        s.build_mix()
                    got[kind] = _cpu_once_sounding(s, listener, seconds)
                finally:
                    s.stop()
        res.add("cpu_still", "Sonavel", got.get("Sonavel"))
        res.add("cpu_still", "Chromium", got.get("Chromium"))
        res.add("cpu_still", "baseline", got.get("GStreamer"))
        res.ratio("cpu_still", "Sonavel/GStreamer", got.get("Sonavel"), got.get("GStreamer"))
        res.ratio("cpu_still", "Sonavel/Chromium", got.get("Sonavel"), got.get("Chromium"))
        log(f"still run {i + 1}/{runs}", {k: round(v, 2) for k, v in got.items()})


def cpu_grid(env, res, runs, seconds):
    """The worst case a user meets on screen: every card of the first category
    playing, window shown, each card with its breathing halo."""
    res.row("cpu_grid", f"CPU: every card of one category playing, window shown, over {seconds} s", "% of one core", 2)
    res.row("grid_cards", "Cards playing in that figure", "count", 0)
    for i in range(runs):
        got = {}
        for kind in ("Sonavel", "Chromium"):
            with Listener(env.pulse, keep=False) as listener:
                s = session(env, kind, f"grid-{i}").launch()
                try:
                    s.wait_first_card()
                    names = [c.name for c in a11y.find_all(s.root, role="toggle button")]
                    for name in names:
                        s.click_card(name)
                        wait_until(lambda n=name: s.card_pressed(n), timeout=20, what=f"{name} in the mix")
                    s.set_playing(True)
                    got[kind] = _cpu_once_sounding(s, listener, seconds)
                    res.add("grid_cards", kind, len(names))
                finally:
                    s.stop()
            res.add("cpu_grid", kind, got.get(kind))
        res.ratio("cpu_grid", "Sonavel/Chromium", got.get("Sonavel"), got.get("Chromium"))
        log(f"grid run {i + 1}/{runs}", {k: round(v, 2) for k, v in got.items()})


def click_to_sound(env, res, runs):
    res.row("click_noise", "Click-to-sound: noise card, first click after start", "ms", 0)
    res.row("click_recording", "Click-to-sound: recording not yet cached", "ms", 0)
    res.row("resume", "Resume after pause: click → sound", "ms", 0)
    res.row("click_asked", "Click-to-sound path, recording: click → file asked of the host", "ms", 0)
    res.row("click_opened", "Click-to-sound path, recording: click → file opened and answered", "ms", 0)
    for i in range(runs):
        got = {}
        for kind in ("Sonavel", "Chromium"):
            for what in ("noise", "recording"):
                s = session(env, kind, f"click-{i}-{what}").launch()
                try:
                    s.wait_first_card()
                    if what == "noise":
                        s.select_tab(NOISE_TAB)
                    card = s.find(role="toggle button", name="白噪声" if what == "noise" else MIX_RECORDINGS[0][0])
                    time.sleep(1.0)
                    log_path = os.path.join(s.user.root, "logs", "app.out") if kind == "Sonavel" else None
                    offset = os.path.getsize(log_path) if log_path else 0
                    with Listener(env.pulse) as listener:
                        t0 = time.monotonic()
                        s.press(card)
                        t1 = listener.first_sound_after(t0, timeout=15)
                        got[(f"click_{what}", kind)] = None if t1 is None else 1000 * (t1 - t0)
                        if log_path and what == "recording":
                            # The page asks for the file by its whole path, escaped.
                            for mark, ms in trace_marks(log_path, offset, t0).items():
                                step, _, path = mark.partition(" ")[2].partition(" ")
                                if mark.startswith("asset ") and unquote(path).endswith(MIX_RECORDINGS[0][1]):
                                    got.setdefault((f"click_{step}", kind), ms)
                        if what == "noise" and t1 is not None:
                            s.set_playing(False)
                            wait_until(lambda: listener.silent_now(0.3), timeout=10, what="silence after pause")
                            time.sleep(0.5)
                            button = s.find(role="push button", name="播放")
                            t0 = time.monotonic()
                            s.press(button)
                            t1 = listener.first_sound_after(t0, timeout=15)
                            got[("resume", kind)] = None if t1 is None else 1000 * (t1 - t0)
                finally:
                    s.stop()
        res.add("click_asked", "Sonavel", got.get(("click_asked", "Sonavel")))
        res.add("click_opened", "Sonavel", got.get(("click_opened", "Sonavel")))
        for key in ("click_noise", "click_recording", "resume"):
            for kind in ("Sonavel", "Chromium"):
                res.add(key, kind, got.get((key, kind)))
            res.ratio(key, "Sonavel/Chromium", got.get((key, "Sonavel")), got.get((key, "Chromium")))
        log(f"click-to-sound run {i + 1}/{runs}", {f"{a}/{b}": v and round(v) for (a, b), v in got.items()})


LIBC = ctypes.CDLL(None, use_errno=True)
INSTALL_PHASES = [
    ("install begins", "the download starts on a worker"),
    ("install downloaded", "pack downloaded into memory"),
    ("install sync begins", "files written (not yet synced)"),
    ("install synced", "files synced to disk"),
    ("install unpacked", "sentinel placed, unpacking done"),
]


def install(env, res, runs):
    mib = env.pack_meta["bytes"] / 2**20
    res.row(
        "install_s",
        f"Install: download + unpack of the {mib:.0f} MiB pack over loopback HTTPS",
        "s",
        2,
        baseline="curl + bsdtar",
    )
    res.row("install_rate", "Install throughput", "MiB/s", 1, baseline="curl + bsdtar")
    res.row("install_rss", "Peak RSS of the UI process during the install", "MiB", 0)
    # The app makes the files durable before the sentinel appears; bsdtar leaves them in the page cache.
    res.row(
        "install_synced_s",
        "Install, then the files synced to disk (the app syncs before its sentinel)",
        "s",
        2,
        baseline="curl + bsdtar + sync",
    )
    for i, (_, label) in enumerate(INSTALL_PHASES):
        res.row(f"install_phase_{i}", f"Install path: click → {label}", "ms", 0)
    for i in range(runs):
        user = new_user(env, f"install-{i}", installed=False)
        s = AppSession(env, user).launch()
        app_s = None
        try:
            s.wait_first_card()
            button = s.find(role="push button", name="下载音频资源", timeout=30)
            time.sleep(1.0)
            sentinel = os.path.join(user.data_dir, "sounds", "silence.wav")
            log_path = os.path.join(user.root, "logs", "app.out")
            offset = os.path.getsize(log_path)
            t0 = time.monotonic()
            s.press(button)
            wait_until(
                lambda: os.path.exists(sentinel), timeout=300, interval=0.005, what="the installed library's sentinel"
            )
            app_s = time.monotonic() - t0
            marks = trace_marks(log_path, offset, t0)
            for k, (mark, _) in enumerate(INSTALL_PHASES):
                res.add(f"install_phase_{k}", "Sonavel", marks.get(mark))
            s.gone = wait_until(
                lambda: (
                    a11y.find_now(s.root, role="push button", name="下载音频资源") is None
                    and a11y.find_now(s.root, role="push button", name="下载中…") is None
                ),
                timeout=30,
                what="the download prompt to close",
            )
            rss = procs.status_kib(s.pid, "VmHWM") / 1024
        finally:
            s.stop()
        dest = fresh_dir(os.path.join(env.work, "curl", str(i)))
        t0 = time.monotonic()
        subprocess.run(
            ["curl", "-sSf", "--cacert", env.ca_pem, "-o", os.path.join(dest, "sounds.zip"), PACK_URL], check=True
        )
        fetched_s = time.monotonic() - t0
        os.makedirs(os.path.join(dest, "out"))
        subprocess.run(["bsdtar", "-xf", os.path.join(dest, "sounds.zip"), "-C", os.path.join(dest, "out")], check=True)
        curl_s = time.monotonic() - t0
        folder = os.open(dest, os.O_RDONLY | os.O_DIRECTORY)
        try:
            if LIBC.syncfs(folder) != 0:
                raise OSError(ctypes.get_errno(), "syncfs")
        finally:
            os.close(folder)
        synced_s = time.monotonic() - t0
        shutil.rmtree(dest)
        shutil.rmtree(user.root)
        res.add("install_s", "Sonavel", app_s)
        res.add("install_s", "baseline", curl_s)
        res.ratio("install_s", "Sonavel/curl+bsdtar", app_s, curl_s)
        res.add("install_rate", "Sonavel", mib / app_s)
        res.add("install_rate", "baseline", mib / curl_s)
        res.add("install_rss", "Sonavel", rss)
        res.add("install_synced_s", "Sonavel", app_s)
        res.add("install_synced_s", "baseline", synced_s)
        res.ratio("install_synced_s", "Sonavel/curl+bsdtar+sync", app_s, synced_s)
        log(
            f"install run {i + 1}/{runs}",
            round(app_s, 3),
            f"curl {fetched_s:.3f} +bsdtar {curl_s:.3f} +sync {synced_s:.3f}",
            round(rss),
        )


def loop_seams(env, res, count, seconds):
    res.row("seam_frames", "Loop seams: decoded − encoded length", "frames at 44.1 kHz", 0)
    res.row("seam_gap", "Loop seams: longest silent gap at a loop point", "ms", 1)
    res.row("seam_dip", "Loop seams: deepest level dip at a loop point", "% of level", 1)
    res.row("seam_other", "Loop-seam recordings: silent gaps away from loop points", "count", 0)
    res.row("seam_other_ms", "Loop-seam recordings: longest such gap", "ms", 0)
    by_path = {f["path"]: f for f in env.pack_meta["files"]}
    # The first cards of the first tab: the catalogue's order is the grid's.
    cards = [
        ("溪流", "sounds/nature/river.mp3"),
        ("海浪", "sounds/nature/waves.mp3"),
        ("篝火", "sounds/nature/campfire.mp3"),
        ("微风", "sounds/nature/wind.mp3"),
        ("呼啸的风", "sounds/nature/howling-wind.mp3"),
        ("林间风声", "sounds/nature/wind-in-trees.mp3"),
    ][:count]
    s = AppSession(env, new_user(env, "seams", installed=True)).launch()
    try:
        s.wait_first_card()
        with Listener(env.pulse) as listener:
            previous = None
            for name, path in cards:
                if previous:
                    s.click_card(previous)  # out of the mix again
                    wait_until(lambda: not s.card_pressed(previous), timeout=10, what=f"{previous} removed")
                s.click_card(name)
                wait_until(lambda: s.card_pressed(name), timeout=10, what=f"{name} in the mix")
                s.set_playing(True)
                _sound_on(listener)
                time.sleep(0.5)
                start = listener.mark()
                time.sleep(seconds)
                rec = listener.recording(start)
                save_wav(rec, os.path.join(env.work, f"seam-{os.path.basename(path)}.wav"))
                meta = by_path[path]
                found = seams.analyse(rec, meta["freq"])
                previous = name
                if found is None:
                    res.note(f"Loop seams: no loop found in {path}'s recording.")
                    continue
                decoded = found["period_s"] * pack.RATE
                res.add("seam_frames", "Sonavel", decoded - meta["encoded_frames"])
                res.add("seam_gap", "Sonavel", found["gap_ms"])
                res.add("seam_dip", "Sonavel", 100 * found["dip"])
                res.add("seam_other", "Sonavel", found["other_gaps"])
                res.add("seam_other_ms", "Sonavel", found["other_longest_ms"])
                log(
                    f"seams {path}",
                    {k: round(v, 4) for k, v in found.items()},
                    round(decoded - meta["encoded_frames"], 1),
                )
    finally:
        s.stop()


def real_library(env):
    """The project's own pack (the folder sounds/) as the app installs it, made once
    per run: the memory figures need its real lengths, not the synthetic 3 s loops."""
    library = os.path.join(env.work, "real", app_mod.APP_ID)
    if not os.path.isdir(library):
        os.makedirs(library)
        subprocess.run(["cp", "-a", os.path.join(REPO, "sounds"), library], check=True)
    return library


def catalogue():
    """The catalogue as the page has it: [{name, category, source}], in display order."""
    out = subprocess.run(
        ["node", os.path.join(REPO, "tools", "sound-pack", "catalogue.mjs")],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(out)


def mp3_channels(path):
    """1 or 2, from the first MPEG audio frame header (after any ID3v2 tag)."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    start = 0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        start = 10 + size
        with open(path, "rb") as f:
            f.seek(start)
            data = f.read(1 << 16)
        start = 0
    for i in range(start, len(data) - 4):
        if data[i] == 0xFF and data[i + 1] & 0xE0 == 0xE0 and data[i + 1] & 0x06:
            return 1 if data[i + 3] >> 6 == 3 else 2
    raise ValueError(f"no MPEG audio frame in {path}")


def decoded_mib(library, paths):
    """What these recordings take decoded as the page holds them: 32-bit samples
    per channel at the file's rate (the context's rate here)."""
    with open(os.path.join(library, "sounds", "pack.json")) as f:
        files = json.load(f)["files"]
    total = 0
    for path in paths:
        rel = path.removeprefix("/sounds/")
        total += files[rel]["frames"] * mp3_channels(os.path.join(library, "sounds", rel)) * 4
    return total / 2**20


def _clear_mix(s):
    s.press(s.find(role="push button", name="清除"))
    wait_until(lambda: _find_now(s.root, role="push button", name="清除") is None, timeout=15, what="the mix cleared")


def _find_now(root, **criteria):
    try:
        return a11y.find_now(root, **criteria)
    except Exception:  # noqa: BLE001 - the tree changes under us
        return None


def memory_catalogue(env, res, runs, playing_count, settle_s, listen_s):
    """With the project's real pack: PSS idle; after every sound of the catalogue
    added and removed in turn and the mix cleared; and with `playing_count`
    recordings playing, with its breakdown."""
    library = real_library(env)
    sounds = catalogue()
    recordings = [x for x in sounds if x["source"]["kind"] == "file"][:playing_count]
    res.row("cat_idle", "Memory, real pack: PSS of all processes, idle after start", "MiB", 0)
    res.row(
        "cat_after",
        f"Memory, real pack: PSS after each of the {len(sounds)} sounds added and removed in turn, "
        f"the mix cleared, then {settle_s} s",
        "MiB",
        0,
    )
    res.row("cat_after_over_idle", "Memory, real pack: that PSS over the idle figure", "MiB", 0)
    # Libraries' shares of PSS move with whatever else maps them on the machine; heaps do not.
    res.row(
        "cat_after_own_over_idle",
        "Memory, real pack: the same growth in PSS without file mappings (heaps, buffers)",
        "MiB",
        0,
    )
    res.row("cat_playing", f"Memory, real pack: PSS with {len(recordings)} recordings playing", "MiB", 0)
    res.row("cat_playing_decoded", "… of it, those recordings decoded (32-bit samples)", "MiB", 0)
    res.row("cat_playing_webkit", "… of it, WebKit's processes besides those samples", "MiB", 0)
    res.row("cat_playing_rest", "… of it, the rest (the UI process)", "MiB", 0)
    decoded = decoded_mib(library, [x["source"]["path"] for x in recordings])
    for i in range(runs):
        got = {}
        with Listener(env.pulse, keep=False) as listener:
            s = AppSession(env, new_user(env, f"catalogue-{i}", installed=True, library=library)).launch()
            try:
                s.wait_first_card()
                time.sleep(3.0)
                got["idle"] = s.memory()[0]
                got["own_idle"] = procs.own_pss_mib(s.pid)
                tabs = [t.name for t in a11y.find_all(s.root, role="page tab")]
                tried = 0
                for tab in tabs:
                    s.select_tab(tab)
                    for card in [c.name for c in a11y.find_all(s.root, role="toggle button")]:
                        s.click_card(card)
                        wait_until(lambda n=card: s.card_pressed(n), timeout=20, what=f"{card} in the mix")
                        # As a user trying it: until it sounds (a sparse one may stay quiet a while).
                        listener.first_sound_after(time.monotonic() - 0.05, timeout=listen_s)
                        s.click_card(card)
                        wait_until(lambda n=card: not s.card_pressed(n), timeout=20, what=f"{card} out of the mix")
                        tried += 1
                if tried != len(sounds):
                    res.note(f"Memory, real pack: {tried} cards tried of {len(sounds)}.")
                # The last removal leaves the mix empty, as a clear would.
                time.sleep(settle_s)
                got["after"] = s.memory()[0]
                got["own_after"] = procs.own_pss_mib(s.pid)
            finally:
                s.stop()
            s = AppSession(env, new_user(env, f"catalogue-playing-{i}", installed=True, library=library)).launch()
            try:
                s.wait_first_card()
                wanted = {x["name"] for x in recordings}
                for tab in [t.name for t in a11y.find_all(s.root, role="page tab")]:
                    if not wanted:
                        break
                    s.select_tab(tab)
                    for card in [c.name for c in a11y.find_all(s.root, role="toggle button")]:
                        if card in wanted:
                            s.click_card(card)
                            wait_until(lambda n=card: s.card_pressed(n), timeout=20, what=f"{card} in the mix")
                            wanted.discard(card)
                s.set_playing(True)
                _sound_on(listener)
                time.sleep(5.0)
                total, parts = s.memory()
                got["playing"] = total
                # Process names come cut to 15 characters: WebKitWebProces, WebKitNetworkPr.
                webkit = sum(v for k, v in parts.items() if k.startswith("WebKit"))
                got["playing_webkit"] = webkit - decoded
                got["playing_rest"] = total - webkit
                res.note(
                    f"Memory, real pack, {len(recordings)} playing, by process (run {i + 1}, MiB): "
                    f"{ {k: round(v) for k, v in parts.items()} }"
                )
                _clear_mix(s)
            finally:
                s.stop()
        res.add("cat_idle", "Sonavel", got.get("idle"))
        res.add("cat_after", "Sonavel", got.get("after"))
        if "after" in got:
            res.add("cat_after_over_idle", "Sonavel", got["after"] - got["idle"])
            res.add("cat_after_own_over_idle", "Sonavel", got["own_after"] - got["own_idle"])
        res.add("cat_playing", "Sonavel", got.get("playing"))
        res.add("cat_playing_decoded", "Sonavel", decoded)
        res.add("cat_playing_webkit", "Sonavel", got.get("playing_webkit"))
        res.add("cat_playing_rest", "Sonavel", got.get("playing_rest"))
        log(f"catalogue memory run {i + 1}/{runs}", {k: round(v) for k, v in got.items()})


class CpuHogs:
    """One busy loop per core at normal priority: a build on every core."""

    def __enter__(self):
        self.procs = [
            subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True)
            for _ in range(os.cpu_count() or 1)
        ]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def under_load(env, res, runs, seconds):
    """Dropouts of the shared mix while every core is busy, beside Chromium and
    GStreamer under the same load; counted as the soak counts them."""
    res.row(
        "load_dropouts",
        f"Under load (a busy loop per core), {len(MIX_RECORDINGS)} recordings playing {seconds} s: "
        "dropouts (silent runs of 10 ms–1 s)",
        "count",
        0,
        baseline="GStreamer",
    )
    res.row("load_longest", "Under load: longest dropout", "ms", 0, baseline="GStreamer")
    res.row("load_silent", "Under load: silent time in all", "ms", 0, baseline="GStreamer")
    for i in range(runs):
        got = {}
        for kind in ("Sonavel", "Chromium", "GStreamer"):
            with Listener(env.pulse, keep=False) as listener:
                s = GstSession(env) if kind == "GStreamer" else session(env, kind, f"load-{i}")
                s.launch()
                try:
                    if kind != "GStreamer":
                        s.wait_first_card()
                        s.build_mix()
                    _sound_on(listener)
                    time.sleep(2.0)
                    with CpuHogs():
                        started = time.monotonic()
                        time.sleep(seconds)
                        ended = time.monotonic()
                    times, peaks = listener.peaks(since=started)
                    keep = times < ended
                    found, _ = soak_mod.dropouts(times[keep], peaks[keep], [])
                    got[kind] = (len(found), 1000 * max((n for _, n in found), default=0.0), found)
                finally:
                    s.stop()
        for kind, column in (("Sonavel", "Sonavel"), ("Chromium", "Chromium"), ("GStreamer", "baseline")):
            if kind in got:
                res.add("load_dropouts", column, got[kind][0])
                res.add("load_longest", column, got[kind][1])
                res.add("load_silent", column, 1000 * sum(n for _, n in got[kind][2]))
        log(f"under load run {i + 1}/{runs}", {k: v[:2] for k, v in got.items()})


def save_wav(recording, path):
    import wave

    import numpy as np

    with wave.open(path, "wb") as w:
        w.setnchannels(recording.samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(recording.rate)
        w.writeframes(np.clip(recording.samples * 32768, -32768, 32767).astype("<i2").tobytes())


# --- soak --------------------------------------------------------------------


class Soak:
    """bench/soak.py in its own session bus, X server and PulseAudio, beside the
    phases scheduled between its start and its finish."""

    def __init__(self, key, label, actions=None, shown=False):
        self.key, self.label, self.actions, self.shown = key, label, actions, shown
        self.proc = None
        self.out = self.runtime = None

    def start(self, env, res, seconds, every):
        self.out = os.path.join(env.work, f"{self.key}.json")
        self.runtime = tempfile.mkdtemp(prefix="sonavel-soak-")
        cmd = (
            [
                "dbus-run-session",
                "--",
                "/usr/bin/python3",
                os.path.join(HERE, "soak.py"),
                "--binary",
                env.binary,
                "--installed",
                env.installed,
                "--work",
                os.path.join(env.work, self.key),
                "--seconds",
                str(seconds),
                "--every",
                str(every),
                "--out",
                self.out,
            ]
            + (["--actions", self.actions] if self.actions else [])
            + (["--shown"] if self.shown else [])
        )
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY", "PULSE_SERVER"):
            environment.pop(key, None)
        log_file = open(os.path.join(env.work, f"{self.key}.log"), "wb")
        self.proc = subprocess.Popen(cmd, env=environment, stdout=log_file, stderr=subprocess.STDOUT)

    def finish(self, env, res, seconds):
        if self.proc is None:
            return
        self.proc.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)
        minutes = seconds / 60
        k, label = self.key, f"Soak {self.label}"
        res.row(
            f"{k}_growth",
            f"{label}, {minutes:.1f} min with a tray action every 10 s: growth of the floor of PSS without file mappings (lowest sample of each 2 min, fitted)",
            "MiB/h",
            1,
        )
        res.row(f"{k}_dropouts", f"{label}: dropouts (silent runs of 10 ms–1 s while playing)", "count", 0)
        res.row(f"{k}_longest", f"{label}: longest dropout", "ms", 0)
        if self.proc.returncode != 0 or not os.path.exists(self.out):
            with open(os.path.join(env.work, f"{k}.log"), errors="replace") as f:
                raise RuntimeError(f"{label} failed:\n" + f.read()[-4000:])
        with open(self.out) as f:
            soak = json.load(f)
        res.add(f"{k}_growth", "Sonavel", soak["pss_growth_mib_per_h"])
        res.add(f"{k}_dropouts", "Sonavel", soak["dropouts"])
        res.add(f"{k}_longest", "Sonavel", soak["longest_dropout_ms"])
        if soak["pss_growth_mib_per_h"] is None:
            res.note(f"{label}: too short for a PSS growth figure (it needs 5 minutes).")
        res.note(
            f"{label}: PSS {soak['pss_first_mib']:.0f} → {soak['pss_last_mib']:.0f} MiB, of it without file "
            f"mappings {soak['own_first_mib']:.0f} → {soak['own_last_mib']:.0f} MiB; "
            f"tray actions {soak['actions']}; {soak['action_notes']}"
        )

    def stop(self):
        """Ends a soak still running when the run stops early."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


# --- set-up --------------------------------------------------------------------


def set_up(p, cleanup, keep_work):
    """Builds the app, the pack and its servers, the X server and the null sink;
    `cleanup` (an ExitStack) stops each of them when the run ends."""
    work = tempfile.mkdtemp(prefix="sonavel-bench-")
    if keep_work:
        cleanup.callback(log, f"work folder kept: {work}")
    else:
        cleanup.callback(shutil.rmtree, work, ignore_errors=True)

    log("build (the app as shipped, its pack address on loopback)")
    binary = loopback.build_app(os.path.join(work, "build.log"))
    # curl trusts what the app trusts: the system's authorities plus the throwaway one,
    # so both pay for loading the same store.
    ca_pem = os.path.join(work, "trust.pem")
    with open(ca_pem, "wb") as out:
        for part in (SYSTEM_CA_BUNDLE, os.path.join(loopback.CA_DIR, "ca.pem")):
            with open(part, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
    log("synthetic pack")
    pack_meta = pack.build(os.path.join(BUILD, f"bench-pack-{p['pack_bytes']}"), p["pack_bytes"])
    server = loopback.PackServer(pack_meta["zip"], os.path.join(work, "pack-server.log"))
    cleanup.callback(server.proc.kill)

    # The library as the app installs it, and the page plus sounds as a browser fetches them.
    installed = os.path.join(work, "installed", app_mod.APP_ID)
    pack.extract(pack_meta["zip"], installed)
    site = fresh_dir(os.path.join(work, "site"))
    dist = os.path.join(REPO, "dist")
    for name in os.listdir(dist):
        os.symlink(os.path.join(dist, name), os.path.join(site, name))
    os.symlink(os.path.join(installed, "sounds"), os.path.join(site, "sounds"))
    port = free_port()
    static = subprocess.Popen(
        [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port), "--directory", site],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    cleanup.callback(static.kill)
    site_url = f"http://127.0.0.1:{port}/"

    xvfb = Xvfb(os.path.join(work, "xvfb.log"))
    cleanup.callback(xvfb.stop)
    os.environ["DISPLAY"] = xvfb.display
    # The app's marks along its start-up and a sound's way (stderr, into each user's log).
    os.environ["SONAVEL_TRACE"] = "1"
    pulse = PulseServer(os.path.join(work, "pulse"))
    cleanup.callback(pulse.stop)
    os.environ["PULSE_SERVER"] = pulse.server
    wait_until(
        lambda: subprocess.run(["curl", "-sf", "-o", "/dev/null", site_url]).returncode == 0,
        timeout=10,
        what="the static server",
    )
    return Env(
        work=work,
        binary=binary,
        display=xvfb.display,
        pulse=pulse,
        installed=installed,
        pack_meta=pack_meta,
        ca_pem=ca_pem,
        site_url=site_url,
    )


# --- phase schedule --------------------------------------------------------------

PHASES = "size,start,cpu,still,grid,click,install,catalogue,load,seams,soak"


def schedule(p, soaks):
    """The phases in running order: (--only name, log line, function, arguments).
    The soaks start once the shown-window memory and CPU and the install are taken and
    run beside the rest, each in its own X server and sound server."""
    runs = p["runs"]
    soak_timing = dict(seconds=p["soak_s"], every=p["soak_every_s"])
    return [
        ("size", "size", size, {}),
        ("start", "start-up", start_up, dict(runs=runs)),
        (
            "cpu",
            "memory and CPU, window shown",
            memory_cpu,
            dict(runs=runs, shown_s=p["shown_s"], hidden_s=0, paused_s=0),
        ),
        (
            "still",
            "CPU, window shown, reduced motion",
            cpu_still,
            dict(runs=min(runs, p["grid_runs"]), seconds=p["grid_s"]),
        ),
        # Before the soaks: unpacking is CPU-bound, and the soaks would slow the app and curl unequally.
        ("install", "install", install, dict(runs=runs)),
        (
            "catalogue",
            "memory with the real pack: the whole catalogue in turn, many playing",
            memory_catalogue,
            dict(runs=p["catalogue_runs"], playing_count=20, settle_s=p["catalogue_settle_s"], listen_s=2.0),
        ),
        # Before the soaks, which it would disturb, and alone with its busy loops.
        ("load", "dropouts under load", under_load, dict(runs=min(runs, 3), seconds=p["load_s"])),
        *(("soak", f"soak {s.label} starts beside the remaining figures", s.start, soak_timing) for s in soaks),
        ("grid", "CPU, a whole category playing", cpu_grid, dict(runs=min(runs, p["grid_runs"]), seconds=p["grid_s"])),
        (
            "cpu",
            "CPU, window hidden and paused",
            memory_cpu,
            dict(runs=runs, shown_s=0, hidden_s=p["hidden_s"], paused_s=p["paused_s"], with_memory=False),
        ),
        ("click", "click-to-sound", click_to_sound, dict(runs=runs)),
        ("seams", "loop seams", loop_seams, dict(count=p["seam_files"], seconds=p["seam_s"])),
        *(("soak", f"soak {s.label} (waiting for it)", s.finish, dict(seconds=p["soak_s"])) for s in soaks),
    ]


def run_phases(env, res, steps, phases, smoke_test):
    """Runs the chosen phases; returns the names of those that stopped early."""
    failures = []
    for key, name, fn, kwargs in steps:
        if key not in phases:
            continue
        log(name)
        try:
            fn(env, res, **kwargs)
        except Exception as error:  # noqa: BLE001
            # A smoke test must fail on a broken instrument; a long run keeps what it has.
            if smoke_test:
                raise
            log(f"{name} failed: {error!r}")
            res.note(
                f"{name}: stopped early ({type(error).__name__}: {str(error)[:200]}); "
                "its rows hold the runs finished before."
            )
            failures.append(name)
    return failures


# --- report ----------------------------------------------------------------------


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) / 2**20
    try:
        with open("/etc/os-release") as f:
            distro = dict(line.rstrip().split("=", 1) for line in f if "=" in line).get("PRETTY_NAME", "?").strip('"')
    except OSError:
        distro = "?"
    versions = []
    for cmd in (
        ["chromium", "--version"],
        ["gst-launch-1.0", "--version"],
        ["pkg-config", "--modversion", "webkit2gtk-4.1"],
    ):
        try:
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=20).stdout
            versions.append(out.strip().splitlines()[0])
        except (OSError, IndexError, subprocess.TimeoutExpired):
            pass
    return (
        f"{cpu}, {os.cpu_count()} cores, {mem:.1f} GiB RAM; {distro}, Linux {platform.release()}; "
        f"WebKitGTK {versions[2] if len(versions) > 2 else '?'}; {versions[0] if versions else ''}; "
        f"{versions[1] if len(versions) > 1 else ''}"
    )


NOTES = [
    "- The app is built as shipped except for its compiled-in pack address (loopback server, throwaway CA).",
    "- Chromium opens the same built page from a loopback static server as an app window "
    "(`--app=`, same X server and null sink); hiding it is an unmap of its window (no window manager here).",
    "- GStreamer plays the same files looped (multifilesrc, decoded as they play) through audiomixer at the "
    "same gains; it has no window, so its one figure stands beside both window states.",
    "- Memory is the sum of PSS over every process of the program; CPU is the sum of utime+stime "
    "deltas over its processes, PulseAudio apart.",
    "- The install is timed from the click on the download button to the sentinel file on disk; curl "
    "trusts the same authorities as the app (the system's and the throwaway one).",
    "- The soaks run beside the grid, hidden/paused CPU, click-to-sound and loop-seam figures, "
    "each in its own X server, session bus and PulseAudio, so that the whole run fits in about an hour. Their "
    "growth leaves out file mappings: a library's share of PSS moves with the other processes that map it "
    "(here, the other figures' apps start and stop), so it says nothing about the soaking app.",
]


def report(res, p, reduced, began, load_before):
    """The results table with its header and notes, as Markdown."""
    elapsed = time.monotonic() - began
    git = ["git", "-C", REPO]
    commit = subprocess.run([*git, "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(
        [*git, "status", "--porcelain", "--untracked-files=no"], capture_output=True, text=True
    ).stdout.strip()
    mode = (
        "reduced (one run of each figure, short windows: a smoke test, not figures to quote)"
        if reduced
        else f"full ({p['runs']} runs of each figure)"
    )
    header = [
        "# Sonavel benchmark results",
        "",
        f"- Date: {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')}",
        f"- Commit: {commit}{' (with uncommitted changes)' if dirty else ''}",
        f"- Machine: {machine()}",
        f"- Mode: {mode}; {elapsed / 60:.1f} min; 1-minute load average {load_before[0]:.2f} at the start, "
        f"{os.getloadavg()[0]:.2f} at the end",
        "- Cells: median (min–max) over the runs; ratios are taken pair by pair (A, B, A, B…) in the same run.",
        "",
    ]
    notes = ["", "Notes:", "", *NOTES]
    if res.breakdown:
        notes.append(f"- PSS by process after playing (last run, MiB): {res.breakdown}")
    for w, shares in res.threads.items():
        notes.append(f"- Sonavel's CPU by thread, {w} (last run, % of one core): {shares}")
    for k, top in (res.mappings or {}).items():
        notes.append(f"- {k}'s largest PSS shares after playing, all processes, by mapping (last run, MiB): {top}")
    notes += [f"- {n}" for n in res.notes]
    return "\n".join(header + [res.markdown()] + notes) + "\n"


# --- main ------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reduced", action="store_true", help="one run of each figure, short windows")
    parser.add_argument("--results", help="write the table here (default: bench/RESULTS.md for a full run)")
    parser.add_argument("--keep-work", action="store_true", help="keep the work folder (logs, seam recordings)")
    parser.add_argument("--only", help=f"comma-separated phases: {PHASES}")
    parser.add_argument("--runs", type=int, help="runs of each figure instead of the mode's")
    args = parser.parse_args()
    p = dict(REDUCED if args.reduced else FULL)
    if args.runs:
        p["runs"] = args.runs
    phases = set((args.only or PHASES).split(","))
    began = time.monotonic()
    load_before = os.getloadavg()

    res = Results()
    # Preset loads rebuild the mix's graph; without them the soak shows what playing and the tray alone cost.
    soaks = [
        Soak("soak", "with preset loads"),
        Soak("soak_nopreset", "without preset loads", actions="toggle_play,toggle_play,toggle_mute,toggle_mute"),
        Soak("soak_shown", "with preset loads, window shown", shown=True),
    ]
    with contextlib.ExitStack() as cleanup:
        env = set_up(p, cleanup, args.keep_work)
        for s in soaks:
            cleanup.callback(s.stop)
        failures = run_phases(env, res, schedule(p, soaks), phases, smoke_test=args.reduced)

    text = report(res, p, args.reduced, began, load_before)
    print(text)
    target = args.results or (None if args.reduced else os.path.join(HERE, "RESULTS.md"))
    if target:
        with open(target, "w") as f:
            f.write(text)
    with open(os.path.join(BUILD, "bench-last.json"), "w") as f:
        json.dump(res.as_json(), f, indent=1, default=str)
    if failures:
        sys.exit(f"phases that stopped early: {', '.join(failures)}")


if __name__ == "__main__":
    main()
