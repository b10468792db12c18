"""The main screen in the real app: a restored mix, sound in the null sink, the saved record."""

import json
import os
import re
import time

from harness import a11y
from harness.audio import Recording
from harness.poll import wait_until

STORE = "sonavel.v1.json"


def seed_store(user, state):
    os.makedirs(user.data_dir, exist_ok=True)
    with open(os.path.join(user.data_dir, STORE), "w") as f:
        json.dump({"state": state}, f)


def read_store(user):
    with open(os.path.join(user.data_dir, STORE)) as f:
        return f.read()


def track_names(app):
    def walk():
        buttons = a11y.find_all(
            app.document(), role="push button", predicate=lambda a: a11y.name(a).startswith("移除 ")
        )
        return [a11y.name(b).removeprefix("移除 ") for b in buttons]

    return a11y.fresh(walk)


def track_texts(app, name):
    """What a screen reader reads in a track's row: its name, its percentage, then its controls."""
    return a11y.texts(lambda: a11y.find_now(app.document(), role="panel", name=name))


def sleep_status(app):
    """The sleep timer's status, read on demand (it is not a live region)."""

    def read():
        section = a11y.find_now(app.document(), role="landmark", name="睡眠定时器")
        status = section and a11y.find_now(section, role="status bar")
        return a11y.text(status) if status else None

    return a11y.fresh(read)


def record_for(record, name, seconds):
    with record(name) as rec:
        time.sleep(seconds)
    return Recording.load(rec.path).trim(0.2)


def tone_levels(recording, hz=528, window=0.1):
    """The tone's level in short windows: a median over them shrugs off an output underrun."""
    count = int(recording.duration / window)
    return sorted(recording.trim(i * window, (i + 1) * window).tone_level(hz) for i in range(count))


def median(values):
    return values[len(values) // 2]


def test_restored_mix_plays_and_a_volume_change_is_saved(user, launch_app, record):
    seed_store(
        user,
        {
            "version": 1,
            "globalVolume": 0.6,
            "presets": [],
            "mix": [
                {"trackId": "t-pink", "soundId": "noise_pink", "volume": 0.35},
                {"trackId": "t-gone", "soundId": "retired_sound", "volume": 0.5},
                {"trackId": "t-528", "soundId": "tone_528", "volume": 0.5},
            ],
        },
    )
    app = launch_app()

    play = app.find(role="push button", name="播放")
    wait_until(
        lambda: track_names(app) == ["粉噪声", "纯音 528Hz"],
        timeout=15,
        what=lambda: f"the restored tracks (shown: {track_names(app)})",
    )
    silent = record_for(record, "paused", 0.8)
    assert silent.peak() < 0.001

    a11y.press(play)
    app.find(role="push button", name="暂停")
    wait_until(
        lambda: record_for(record, "probe", 0.5).tone_level(528) > 0.1, timeout=10, what="the tone in the null sink"
    )
    playing = record_for(record, "playing", 1.5)
    # Master 0.6 × track 0.5 for the sine; pink noise fills the rest of the band.
    levels = tone_levels(playing)
    assert abs(median(levels) - 0.3) < 0.03, levels
    noise = playing.rms(0) ** 2 - playing.tone_level(528) ** 2 / 2
    assert noise > 0.0005, "no noise under the tone"

    slider = app.find(role="slider", name="纯音 528Hz 音量")
    changed_at = time.monotonic()
    a11y.set_value(slider, 0.2)
    # The shown percentage reaches assistive technology as the slider's value text.
    wait_until(
        lambda: a11y.attributes(app.find(role="slider", name="纯音 528Hz 音量")).get("valuetext") == "20%",
        timeout=10,
        what="the new percentage",
    )
    # The row's own texts reach a screen reader too, not only the slider's.
    wait_until(
        lambda: track_texts(app, "纯音 528Hz")[:2] == ["纯音 528Hz", "20%"],
        timeout=10,
        what=lambda: f"the row's texts (read: {track_texts(app, '纯音 528Hz')})",
    )
    assert track_texts(app, "粉噪声")[:2] == ["粉噪声", "35%"]

    def saved_volume():
        tracks = {t["trackId"]: t["volume"] for t in json.loads(read_store(user))["state"]["mix"]}
        return abs(tracks.get("t-528", 0) - 0.2) < 1e-6 and tracks

    saved = wait_until(saved_volume, timeout=10, what=lambda: f"the new volume in the store:\n{read_store(user)}")
    assert time.monotonic() - changed_at >= 0.45, "saved before the 500 ms debounce"
    assert list(saved) == ["t-pink", "t-528"], "the unknown sound is dropped, the order kept"

    text = read_store(user)
    parsed = json.loads(text)
    assert text.rstrip("\n") == json.dumps(parsed, indent=2, sort_keys=True, ensure_ascii=False)
    assert list(parsed["state"]) == ["globalVolume", "mix", "presets", "version"]
    assert parsed["state"]["globalVolume"] == 0.6

    quieter = record_for(record, "quieter", 1.5)
    levels = tone_levels(quieter)
    assert abs(median(levels) - 0.12) < 0.015, levels


def test_a_change_just_before_quitting_is_saved(user, launch_app):
    seed_store(
        user,
        {
            "version": 1,
            "globalVolume": 0.6,
            "presets": [],
            "mix": [{"trackId": "t-brown", "soundId": "noise_brown", "volume": 0.35}],
        },
    )
    app = launch_app()
    slider = app.find(role="slider", name="棕噪声 音量")
    a11y.set_value(slider, 0.7)
    wait_until(
        lambda: a11y.attributes(app.find(role="slider", name="棕噪声 音量")).get("valuetext") == "70%",
        timeout=10,
        what="the new percentage",
    )
    # Well inside the page's 500 ms debounce.
    app.key("ctrl+q")
    assert app.wait(10) == 0
    mix = json.loads(read_store(user))["state"]["mix"]
    assert [(t["trackId"], t["volume"]) for t in mix] == [("t-brown", 0.7)]


def test_a_one_minute_sleep_timer_fades_the_mix_out_and_pauses(user, launch_app, record):
    seed_store(
        user,
        {
            "version": 1,
            "globalVolume": 0.6,
            "presets": [],
            "mix": [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}],
        },
    )
    app = launch_app()
    a11y.press(app.find(role="push button", name="播放"))
    app.find(role="push button", name="暂停")
    assert sleep_status(app) == "未开启"
    field = app.find(role="entry", name="自定义睡眠定时器分钟数，回车或点击开始")
    app.focus(field)
    app.key("ctrl+a")
    app.type_text("1")
    app.key("Return")
    started = time.monotonic()
    app.find(role="push button", name="取消定时器")
    assert re.fullmatch(r"剩余 (1:00|0:5\d)", sleep_status(app)), sleep_status(app)

    time.sleep(max(0.0, 45 - (time.monotonic() - started)))
    # The countdown, read on demand while it runs.
    assert re.fullmatch(r"剩余 0:(0\d|1[0-6])", sleep_status(app)), sleep_status(app)
    time.sleep(max(0.0, 52 - (time.monotonic() - started)))
    statuses = []
    with record("fade") as rec:
        while time.monotonic() - started < 74:
            statuses.append(sleep_status(app))
            time.sleep(0.25)
    # Through the fade and after it, in this order.
    shown = [s for i, s in enumerate(statuses) if i == 0 or s != statuses[i - 1]]
    assert shown[-2:] == ["正在停止...", "未开启"], shown
    window = 0.25
    fade = Recording.load(rec.path)
    levels = [fade.trim(i * window, (i + 1) * window).tone_level(528) for i in range(int(fade.duration / window))]
    loud = [i for i, level in enumerate(levels) if level > 0.27]
    quiet = [i for i, level in enumerate(levels) if level < 0.001]
    assert loud and quiet, levels
    # Full level until the fade begins, silence after it; the fall between takes about ten seconds.
    fall_s = (quiet[0] - loud[-1]) * window
    assert 7.5 <= fall_s <= 10.5, (fall_s, levels)
    assert max(levels[quiet[0] :]) < 0.001, levels
    assert any(0.1 < level < 0.2 for level in levels[loud[-1] : quiet[0]]), "no gradual fall"

    app.find(role="push button", name="播放")
    app.gone(role="push button", name="取消定时器")
    # Paused with the master level restored: playing again is at full volume.
    a11y.press(app.find(role="push button", name="播放"))
    app.find(role="push button", name="暂停")
    wait_until(
        lambda: median(tone_levels(record_for(record, "again", 1.0))) > 0.27,
        timeout=10,
        what="the tone back at its level",
    )
