"""The desktop's media controls (MPRIS over D-Bus) driving the real app: play
and pause heard in the null sink, presets stepped with Next, the volume shared
with the tray's mute item, the window raised, and a quit that saves."""

import json
import os
import time
from urllib.parse import unquote, urlparse

from gi.repository import GLib
from harness import a11y
from harness.mpris import ROOT, Player, gdbus_dump
from harness.poll import wait_until
from harness.tray import TrayItem
from test_screen import median, read_store, record_for, seed_store, tone_levels
from test_tray_page import presets_submenu

MASTER = 0.6
PRESETS = [
    {
        "id": "p-rain",
        "name": "晨雨",
        "tracks": [{"soundId": "tone_528", "volume": 0.5}],
        "createdAt": 2000,
        "updatedAt": 2000,
    },
    {
        "id": "p-night",
        "name": "夜读",
        "tracks": [{"soundId": "tone_432", "volume": 0.5}],
        "createdAt": 1000,
        "updatedAt": 1000,
    },
]
# Where the properties dump is kept when the screenshots are refreshed.
DUMP = os.path.join(os.path.dirname(__file__), "..", "..", "desktop", "screenshots", "mpris-properties.txt")


def level(record, name, hz):
    return median(tone_levels(record_for(record, name, 1.2), hz=hz))


def wait_level(record, hz, expected, what):
    seen = []

    def probe():
        seen.append(round(level(record, "probe", hz), 4))
        return abs(seen[-1] - expected) < 0.015

    wait_until(probe, timeout=15, what=lambda: f"{what}: {hz} Hz at {expected}, measured {seen}")


def start(sni_watcher, launch_app, user, mix):
    return start_with(sni_watcher, launch_app, user, PRESETS, mix)


def start_with(sni_watcher, launch_app, user, presets, mix):
    seed_store(user, {"version": 1, "globalVolume": MASTER, "presets": presets, "mix": mix})
    app = launch_app()
    player = Player()
    # The page has reported its presets once both can be stepped through.
    player.wait_property("CanGoNext", True)
    return app, player


def test_media_controls_play_step_presets_and_share_the_volume(sni_watcher, launch_app, user, record):
    app, player = start(sni_watcher, launch_app, user, [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}])
    menu = TrayItem(sni_watcher.wait_item()).menu()
    root = player.get_all(ROOT)
    assert (root["Identity"], root["DesktopEntry"], root["CanQuit"], root["CanRaise"]) == (
        "Sonavel",
        "sonavel.ambient.app",
        True,
        True,
    )
    props = player.get_all()
    assert props["PlaybackStatus"] == "Paused"
    assert abs(props["Volume"] - MASTER) < 1e-9
    assert props["CanGoPrevious"] is True
    meta = props["Metadata"]
    assert (meta["xesam:title"], meta["xesam:artist"]) == ("Sonavel 环境音", ["Sonavel"])
    art = urlparse(meta["mpris:artUrl"])
    assert art.scheme == "file" and os.path.getsize(unquote(art.path)) > 0, meta["mpris:artUrl"]

    # No preset remembered: play/pause toggles the restored mix, as the tray's play item does.
    player.call("PlayPause")
    player.wait_property("PlaybackStatus", "Playing")
    wait_level(record, 528, MASTER * 0.5, "the restored mix playing")
    player.call("Pause")
    player.wait_property("PlaybackStatus", "Paused")
    wait_until(lambda: record_for(record, "paused", 0.6).peak() < 0.001, timeout=10, what="silence when paused")

    # Next from no remembered preset loads the first in the tray's order, then the second.
    player.call("Next")
    player.wait_property("PlaybackStatus", "Playing")
    assert player.get("Metadata")["xesam:title"] == "晨雨"
    wait_level(record, 528, MASTER * 0.5, "晨雨 playing")
    player.call("Next")
    wait_until(lambda: player.get("Metadata")["xesam:title"] == "夜读", timeout=10, what="夜读 as the title")
    wait_level(record, 432, MASTER * 0.5, "夜读 playing")
    assert level(record, "no 528", 528) < MASTER * 0.5 / 10  # only the window's leakage of 432 Hz
    # Paused with 夜读 remembered, Play reloads it, by the tray's rule.
    player.call("Stop")
    player.wait_property("PlaybackStatus", "Paused")
    player.call("Play")
    player.wait_property("PlaybackStatus", "Playing")
    wait_level(record, 432, MASTER * 0.5, "夜读 reloaded")

    # Volume 0 silences the mix, and the tray's mute item then offers to unmute.
    player.set("Volume", GLib.Variant("d", 0.0))
    wait_until(lambda: record_for(record, "muted", 0.6).peak() < 0.001, timeout=10, what="silence at volume 0")
    wait_until(
        lambda: {i.app_id: i.label for i in menu.items()}.get("toggle_mute") == "取消静音",
        timeout=10,
        what="the tray's mute item reading 取消静音",
    )
    assert player.get("Volume") == 0
    menu.click("toggle_mute")
    player.wait_property("Volume", MASTER)
    wait_level(record, 432, MASTER * 0.5, "unmuted from the tray")

    # Every change above reached the bus as PropertiesChanged, not only as polled values.
    statuses = player.changed("PlaybackStatus")
    assert statuses[:2] == ["Playing", "Paused"] and statuses[-1] == "Playing", "\n".join(map(repr, player.changes))
    assert [m["xesam:title"] for m in player.changed("Metadata")][:2] == ["晨雨", "夜读"]
    assert 0.0 in player.changed("Volume")

    dump = gdbus_dump()
    assert "'PlaybackStatus': <'Playing'>" in dump and "'xesam:title': <'夜读'>" in dump, dump
    if os.environ.get("SONAVEL_UPDATE_SCREENSHOTS"):
        with open(DUMP, "w") as f:
            f.write(dump)
    player.close()


def test_raise_shows_a_hidden_window_and_quit_saves_first(sni_watcher, launch_app, user):
    app, player = start(sni_watcher, launch_app, user, [])
    app.key("ctrl+w")
    wait_until(lambda: "visible" not in a11y.states(app.window), timeout=10, what="the window hidden")
    player.call("Raise", ROOT)
    wait_until(lambda: "visible" in a11y.states(app.window), timeout=10, what="the window raised")

    player.set("Volume", GLib.Variant("d", 0.25))
    player.wait_property("Volume", 0.25)
    time.sleep(0.1)  # well inside the page's 500 ms save debounce
    player.call("Quit", ROOT)
    assert app.wait(10) == 0
    assert json.loads(read_store(user))["state"]["globalVolume"] == 0.25


# Three presets told apart by ear and by the page's sliders, in the tray's order.
BURST = [
    ("p-a", "A", [("tone_528", 0.5)], 3000),
    ("p-b", "B", [("tone_432", 0.5)], 2000),
    ("p-c", "C", [("tone_528", 0.2), ("tone_432", 0.2)], 1000),
]
TONE_NAMES = {"tone_528": "纯音 528Hz", "tone_432": "纯音 432Hz"}


def page_mix(app):
    """{slider name: percent} of the mixer's tracks as the page shows them."""
    return {a11y.name(s): a11y.attributes(s).get("valuetext") for s in a11y.find_all(app.document(), role="slider")}


def test_a_burst_of_next_calls_ends_with_page_tray_and_player_on_one_preset(sni_watcher, launch_app, user, record):
    presets = [
        {
            "id": pid,
            "name": name,
            "tracks": [{"soundId": sound, "volume": volume} for sound, volume in tracks],
            "createdAt": at,
            "updatedAt": at,
        }
        for pid, name, tracks, at in BURST
    ]
    app, player = start_with(sni_watcher, launch_app, user, presets, [])
    menu = TrayItem(sni_watcher.wait_item()).menu()
    wait_until(lambda: [c[1] for c in presets_submenu(menu)] == ["A", "B", "C"], timeout=15, what="A, B, C in the tray")
    expected = {
        name: {f"{TONE_NAMES[sound]} 音量": f"{round(volume * 100)}%" for sound, volume in tracks}
        for _, name, tracks, _ in BURST
    }
    for _ in range(10):
        player.call("Next")
        time.sleep(0.05)  # the burst's pace, not a wait for the app

    seen = []

    def agreed():
        title = player.get("Metadata")["xesam:title"]
        checked = [label for _, label, on in presets_submenu(menu) if on]
        shown = page_mix(app)
        seen.append((title, checked, shown))
        return title if checked == [title] and shown == expected.get(title) else None

    chosen = wait_until(agreed, timeout=30, what=lambda: f"player, tray and page on one preset; last {seen[-1:]}")
    player.wait_property("PlaybackStatus", "Playing")
    # The mix heard is that preset's, each tone at its volume and nothing of the others.
    tracks = dict(next(t for _, name, t, _ in BURST if name == chosen))
    for sound, hz in (("tone_528", 528), ("tone_432", 432)):
        wait_level(record, hz, MASTER * tracks.get(sound, 0.0), f"{chosen}: {sound}")
    # Later republications of the page move none of them.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        assert agreed() == chosen, seen[-1]
    player.close()
