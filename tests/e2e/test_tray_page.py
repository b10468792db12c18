"""The tray driving the page: labels from the page's reports, presets saved in
the window and loaded from the menu, play, mute, a hidden window that keeps
playing, and a quit that keeps a change made just before it."""

import json
import time

from harness import a11y
from harness.poll import wait_until
from harness.tray import TrayItem
from test_screen import median, read_store, record_for, seed_store, tone_levels

TONE = "纯音 528Hz"
SLIDER = f"{TONE} 音量"
MASTER = 0.6


def labels(menu):
    return {item.app_id: item.label for item in menu.items() if item.app_id}


def wait_label(menu, app_id, label):
    wait_until(
        lambda: labels(menu).get(app_id) == label,
        timeout=10,
        what=lambda: f"{app_id} reading {label!r}, menu: {labels(menu)}",
    )


def presets_submenu(menu):
    """(id, label, checked) of the "预设" submenu's items."""
    submenu = next(c for c in menu.layout().children if c.label == "预设")
    return [(c.app_id, c.label, c.checked) for c in submenu.children]


def set_tone_volume(app, volume):
    a11y.set_value(app.find(role="slider", name=SLIDER), volume)
    wait_tone_percent(app, round(volume * 100))


def wait_tone_percent(app, percent):
    wait_until(
        lambda: a11y.attributes(app.find(role="slider", name=SLIDER)).get("valuetext") == f"{percent}%",
        timeout=10,
        what=f"the tone's slider at {percent}%",
    )


def save_preset(app, name):
    a11y.press(app.find(role="push button", name="保存"))
    field = app.find(role="entry", name="预设名称")
    wait_until(lambda: "focused" in a11y.states(field), timeout=5, what="the name field focused")
    app.key("ctrl+a")
    app.type_text(name)
    app.key("Return")
    app.gone(role="entry", name="预设名称")


def tone_level(record, name):
    return median(tone_levels(record_for(record, name, 1.2)))


def wait_tone(record, expected, what):
    """Waits for the output to settle at a tone level (the engine ramps, the sink buffers)."""
    seen = []

    def probe():
        seen.append(round(tone_level(record, "probe"), 4))
        return abs(seen[-1] - expected) < 0.015

    wait_until(probe, timeout=15, what=lambda: f"{what}: tone level {expected}, measured {seen}")


def test_presets_from_the_window_driven_from_the_tray(sni_watcher, launch_app, user, record):
    seed_store(
        user,
        {
            "version": 1,
            "globalVolume": MASTER,
            "presets": [],
            "mix": [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}],
        },
    )
    app = launch_app()
    menu = TrayItem(sni_watcher.wait_item()).menu()
    wait_label(menu, "toggle_play", "播放")
    wait_label(menu, "toggle_mute", "静音")

    for name, volume in (("A", 0.5), ("B", 0.2), ("C", 0.8)):
        set_tone_volume(app, volume)
        save_preset(app, name)
    wait_until(
        lambda: presets_submenu(menu) == [("preset_0", "C", False), ("preset_1", "B", False), ("preset_2", "A", False)],
        timeout=10,
        what=lambda: f"C, B, A in the submenu, got {presets_submenu(menu)}",
    )

    # An empty, paused mix: whatever plays next comes from the preset.
    a11y.press(app.find(role="push button", name="清除"))
    app.find(role="paragraph", predicate=lambda a: a11y.text(a) == "从左侧选择声音以开始混音")
    menu.click("preset_1")
    wait_until(
        lambda: presets_submenu(menu) == [("preset_0", "C", False), ("preset_1", "B", True), ("preset_2", "A", False)],
        timeout=10,
        what=lambda: f"only B checked, got {presets_submenu(menu)}",
    )
    wait_label(menu, "toggle_play", "暂停")
    wait_tone_percent(app, 20)
    wait_tone(record, MASTER * 0.2, "B playing")

    menu.click("toggle_play")
    wait_label(menu, "toggle_play", "播放")
    app.find(role="push button", name="播放")
    assert record_for(record, "paused", 0.8).peak() < 0.001
    # Changed while paused: the next play item reloads B, so the change goes.
    set_tone_volume(app, 0.8)
    menu.click("toggle_play")
    wait_label(menu, "toggle_play", "暂停")
    wait_tone_percent(app, 20)
    wait_tone(record, MASTER * 0.2, "B reloaded")

    menu.click("toggle_mute")
    wait_label(menu, "toggle_mute", "取消静音")
    wait_until(lambda: record_for(record, "muted", 0.6).peak() < 0.001, timeout=10, what="silence when muted")
    menu.click("toggle_mute")
    wait_label(menu, "toggle_mute", "静音")
    wait_tone(record, MASTER * 0.2, "unmuted")

    wait_until(
        lambda: json.loads(read_store(user))["state"]["globalVolume"] == MASTER,
        timeout=10,
        what=lambda: f"the restored volume saved:\n{read_store(user)}",
    )
    menu.click("toggle_mute")
    time.sleep(0.1)  # well inside the page's 500 ms save debounce
    menu.click("quit")
    assert app.wait(10) == 0
    assert json.loads(read_store(user))["state"]["globalVolume"] == 0


def test_a_hidden_window_keeps_playing_and_comes_back(sni_watcher, launch_app, user, record):
    seed_store(
        user,
        {
            "version": 1,
            "globalVolume": MASTER,
            "presets": [],
            "mix": [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}],
        },
    )
    app = launch_app()
    menu = TrayItem(sni_watcher.wait_item()).menu()
    wait_label(menu, "toggle_play", "播放")
    app.find(role="slider", name=SLIDER)  # the stored mix is in
    menu.click("toggle_play")
    wait_label(menu, "toggle_play", "暂停")
    wait_tone(record, MASTER * 0.5, "playing")

    app.key("ctrl+w")
    wait_until(lambda: "visible" not in a11y.states(app.window), timeout=10, what="the window hidden")
    wait_label(menu, "toggle_window", "显示窗口")
    assert abs(tone_level(record, "hidden") - MASTER * 0.5) < 0.015
    assert app.running()

    menu.click("toggle_window")
    wait_until(lambda: "visible" in a11y.states(app.window), timeout=10, what="the window shown again")
    wait_label(menu, "toggle_window", "隐藏窗口")
    app.find(role="push button", name="暂停")
