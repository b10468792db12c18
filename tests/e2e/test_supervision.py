"""What an app playing all night meets: its web process killed or hung, the
sound server killed and started again on the same socket, no sound server at
start. Each time the window answers, the mix is heard again by itself, tray
and media controls claim Playing only while it can be heard, and the store
keeps the mix and the presets."""

import json
import os
import signal
import subprocess
import time

import pytest
from harness import a11y
from harness.mpris import Player
from harness.poll import wait_until
from harness.tray import TrayItem
from test_screen import read_store, seed_store
from test_tray_page import labels, tone_level, wait_label, wait_tone

MASTER = 0.6
TONE = 0.5
HEARD = MASTER * TONE
SLIDER = "纯音 528Hz 音量"
OUTPUT_NOTICE = "无法打开音频输出，声音恢复后将自动继续播放"
GAVE_UP = "页面多次意外停止，已不再重新加载。请退出后重新打开 Sonavel。"
PRESETS = [
    {
        "id": "p-night",
        "name": "夜读",
        "tracks": [{"soundId": "tone_432", "volume": 0.4}],
        "createdAt": 1000,
        "updatedAt": 1000,
    }
]
RECORD = {
    "version": 1,
    "globalVolume": MASTER,
    "presets": PRESETS,
    "mix": [{"trackId": "t-528", "soundId": "tone_528", "volume": TONE}],
}
# A reload waits out the page's silence limit on a hang and a fresh start on
# a loaded machine; generous, since timing is measured apart, not asserted.
RECOVERY = 90


def note(what, seconds):
    """Keeps a measured recovery time where a measuring run asks for it."""
    path = os.environ.get("SONAVEL_RECOVERY_LOG")
    if path:
        with open(path, "a") as f:
            f.write(f"{what}\t{seconds:.2f}\n")


def web_processes(app):
    """Pids of the app's web processes (the name is cut to 15 characters)."""
    out = subprocess.run(["pgrep", "-g", str(app.pid), "WebKitWebProces"], capture_output=True, text=True).stdout
    return {int(pid) for pid in out.split()}


def stored(user):
    state = json.loads(read_store(user))["state"]
    return [(t["soundId"], t["volume"]) for t in state["mix"]], [p["name"] for p in state["presets"]]


def status_notices(app):
    def read():
        found = a11y.find_all(app.document(), role="status bar")
        return [a11y.text(n) for n in found]

    return a11y.fresh(read)


def playing_claims(player, since):
    """PlaybackStatus values announced after `since` changes."""
    return player.changed("PlaybackStatus")[since:]


@pytest.fixture
def started(sni_watcher, launch_app, user, record):
    """The app with the stored mix playing, heard, and claimed by tray and player."""
    seed_store(user, RECORD)

    def start():
        app = launch_app()
        menu = TrayItem(sni_watcher.wait_item()).menu()
        player = Player()
        app.find(role="slider", name=SLIDER)
        app.press(role="push button", name="播放")
        app.find(role="push button", name="暂停")
        wait_label(menu, "toggle_play", "暂停")
        player.wait_property("PlaybackStatus", "Playing")
        wait_tone(record, HEARD, "the mix playing")
        return app, menu, player

    return start


@pytest.fixture
def pulse_back(pulse):
    """The session's sound server, running again after the test whatever it did to it."""
    yield pulse
    if not pulse.running():
        pulse.start()


def assert_playing_again(app, menu, player, record, user):
    wait_tone(record, HEARD, "the mix heard again")
    wait_label(menu, "toggle_play", "暂停")
    player.wait_property("PlaybackStatus", "Playing")
    assert stored(user) == ([("tone_528", TONE)], ["夜读"])


@pytest.mark.parametrize("window", ["shown", "hidden"])
def test_a_killed_web_process_is_replaced_and_the_mix_plays_on(started, record, user, window):
    app, menu, player = started()
    if window == "hidden":
        app.key("ctrl+w")
        wait_until(lambda: "visible" not in a11y.states(app.window), timeout=10, what="the window hidden")
    before = web_processes(app)
    assert before
    claims = len(player.changed("PlaybackStatus"))

    killed = time.monotonic()
    for pid in before:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: web_processes(app) - before, timeout=RECOVERY, what="a new web process")
    assert_playing_again(app, menu, player, record, user)
    note(f"web process killed ({window}) -> sound back", time.monotonic() - killed)
    # While no page was there, nothing claimed that it played.
    assert playing_claims(player, claims)[:2] == ["Paused", "Playing"], player.changed("PlaybackStatus")

    if window == "hidden":
        menu.click("toggle_window")
        wait_until(lambda: "visible" in a11y.states(app.window), timeout=10, what="the window shown again")
    # The new page answers and obeys.
    app.press(role="push button", name="暂停", timeout=RECOVERY)
    app.find(role="push button", name="播放")
    wait_label(menu, "toggle_play", "播放")
    player.wait_property("PlaybackStatus", "Paused")
    wait_until(lambda: tone_level(record, "paused") < 0.001, timeout=15, what="silence after the pause")


def test_a_hung_web_process_is_ended_and_replaced(started, record, user):
    app, menu, player = started()
    before = web_processes(app)
    # A stopped process answers nothing, as one blocked inside WebKit does.
    hung = time.monotonic()
    for pid in before:
        os.kill(pid, signal.SIGSTOP)
    try:
        wait_until(lambda: web_processes(app) - before, timeout=RECOVERY, what="the hung process replaced")
    finally:
        for pid in before & web_processes(app):
            os.kill(pid, signal.SIGKILL)
    assert_playing_again(app, menu, player, record, user)
    note("web process hung -> sound back", time.monotonic() - hung)
    app.find(role="push button", name="暂停")


def test_a_page_that_keeps_dying_gives_way_to_a_message_and_quit_works(started, user):
    app, menu, player = started()
    # Each page dies once it is up: WebKit itself aborts the app when a web
    # process dies before it has told the app its pid.
    for _ in range(3):
        before = web_processes(app)
        for pid in before:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: web_processes(app) - before, timeout=RECOVERY, what="a new web process")
        app.find(role="slider", name=SLIDER, timeout=RECOVERY)
    for pid in web_processes(app):
        os.kill(pid, signal.SIGKILL)
    wait_until(
        lambda: a11y.find_now(app.window, role="label", name=GAVE_UP), timeout=RECOVERY, what="the native message"
    )
    wait_label(menu, "toggle_play", "播放")
    player.wait_property("PlaybackStatus", "Paused")
    menu.click("quit")
    assert app.wait(30) == 0
    assert stored(user) == ([("tone_528", TONE)], ["夜读"])


def test_the_sound_server_killed_and_back_on_the_same_socket(started, pulse_back, record, user):
    app, menu, player = started()
    lost = time.monotonic()
    pulse_back.kill()
    wait_until(lambda: OUTPUT_NOTICE in status_notices(app), timeout=RECOVERY, what="the output notice")
    note("sound server killed -> notice shown", time.monotonic() - lost)
    wait_label(menu, "toggle_play", "播放")
    player.wait_property("PlaybackStatus", "Paused")
    # The window keeps answering: a pause, then a play that waits for the server.
    time.sleep(3)  # the moment the issue saw the page lock up; no wait on the app rides on it
    app.press(role="push button", name="暂停")
    app.find(role="push button", name="播放")
    app.press(role="push button", name="播放")
    app.find(role="push button", name="暂停")
    assert labels(menu)["toggle_play"] == "播放"
    assert player.get("PlaybackStatus") == "Paused"

    back = time.monotonic()
    pulse_back.start()
    assert_playing_again(app, menu, player, record, user)
    note("sound server back -> sound back", time.monotonic() - back)
    wait_until(lambda: OUTPUT_NOTICE not in status_notices(app), timeout=15, what="the notice gone")


def test_no_sound_server_at_start_then_one_arrives(sni_watcher, launch_app, pulse_back, record, user):
    seed_store(user, RECORD)
    pulse_back.kill()
    app = launch_app()
    menu = TrayItem(sni_watcher.wait_item()).menu()
    player = Player()
    app.find(role="slider", name=SLIDER)
    wait_until(lambda: OUTPUT_NOTICE in status_notices(app), timeout=RECOVERY, what="the output notice")
    app.press(role="push button", name="播放")
    app.find(role="push button", name="暂停")
    # The wish to play is kept, but nothing claims what cannot be heard.
    wait_label(menu, "toggle_play", "播放")
    assert player.get("PlaybackStatus") == "Paused"

    back = time.monotonic()
    pulse_back.start()
    assert_playing_again(app, menu, player, record, user)
    note("no server at start, server arrives -> sound", time.monotonic() - back)
    wait_until(lambda: OUTPUT_NOTICE not in status_notices(app), timeout=15, what="the notice gone")
