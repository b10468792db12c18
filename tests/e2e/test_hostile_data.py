"""Hostile data directories: the app neither crashes at every launch nor freezes."""

import json
import os

from harness import a11y
from harness.poll import wait_until

STORE = "sonavel.v1.json"


def store_path(user):
    return os.path.join(user.data_dir, STORE)


def write_store(user, text):
    os.makedirs(user.data_dir, exist_ok=True)
    with open(store_path(user), "w") as f:
        f.write(text)


def read_store(user):
    with open(store_path(user)) as f:
        return f.read()


def test_a_record_nested_too_deeply_neither_crashes_a_launch_nor_is_overwritten(user, launch_app):
    # 60 000 nested arrays in about 120 KB: copying or writing them recursively exhausts the stack.
    deep = '{"state": ' + "[" * 60000 + "]" * 60000 + "}"
    write_store(user, deep)
    for _ in range(2):
        app = launch_app()
        # The page runs with its defaults; the host answered the failed read and lives on.
        app.find(role="heading", name="Sonavel 环境音")
        app.find(role="toggle button", name="溪流")
        assert app.running()
        app.key("ctrl+q")
        assert app.wait(10) == 0
        assert read_store(user) == deep


# A stored mix of one tone at half volume: a later change to it must reach the store.
TONE_AT_HALF = json.dumps(
    {
        "state": {
            "version": 1,
            "globalVolume": 0.6,
            "presets": [],
            "mix": [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}],
        }
    }
)


def test_a_fifo_in_the_library_leaves_the_window_answering(user, launch_app):
    write_store(user, TONE_AT_HALF)
    library = os.path.join(user.data_dir, "sounds")
    os.makedirs(os.path.join(library, "nature"))
    with open(os.path.join(library, "silence.wav"), "wb"):
        pass
    # Nobody ever writes to it: opening it for reading the usual way waits forever.
    os.mkfifo(os.path.join(library, "nature", "river.mp3"))
    app = launch_app()

    a11y.press(app.find(role="toggle button", name="溪流"))
    # A change the host must write: it can only if its main thread is free.
    a11y.set_value(app.find(role="slider", name="纯音 528Hz 音量"), 0.2)

    def saved():
        mix = json.loads(read_store(user))["state"]["mix"]
        return [(t["soundId"], round(t["volume"], 3)) for t in mix] == [("tone_528", 0.2)]

    wait_until(saved, timeout=15, what=lambda: f"the change in the store:\n{read_store(user)}")
    assert app.running()
    app.key("ctrl+q")
    assert app.wait(10) == 0


def is_save_notice(accessible):
    return a11y.text(accessible).startswith("更改无法保存")


def test_a_store_that_cannot_be_written_is_said_and_the_notice_goes_after_the_next_save(user, launch_app):
    write_store(user, TONE_AT_HALF)
    app = launch_app()
    slider = app.find(role="slider", name="纯音 528Hz 音量")
    # A folder where the file was: every save fails with the system's reason.
    os.remove(store_path(user))
    os.mkdir(store_path(user))
    a11y.set_value(slider, 0.2)
    notice = app.find(role="status bar", predicate=is_save_notice, timeout=15)
    text = a11y.text(notice)
    assert text.startswith("更改无法保存：") and "Is a directory" in text, text
    # The page goes on with what it holds.
    assert a11y.attributes(app.find(role="slider", name="纯音 528Hz 音量")).get("valuetext") == "20%"

    os.rmdir(store_path(user))
    a11y.set_value(app.find(role="slider", name="纯音 528Hz 音量"), 0.3)
    app.gone(role="status bar", predicate=is_save_notice, timeout=15)
    mix = json.loads(read_store(user))["state"]["mix"]
    assert [(t["soundId"], round(t["volume"], 3)) for t in mix] == [("tone_528", 0.3)]
