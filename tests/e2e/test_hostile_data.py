"""Hostile data directories: the app neither crashes at every launch nor freezes,
loses no record it cannot read, and a pack that is no file holds up no quit."""

import json
import os
import shutil

import pytest
from harness import a11y
from harness.app import binary_path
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


def backups(user):
    return sorted(n for n in os.listdir(user.data_dir) if n.startswith(STORE + ".unreadable-"))


def is_backup_notice(accessible):
    return a11y.text(accessible).startswith("保存的数据无法读取")


def test_an_unreadable_record_is_kept_aside_and_the_session_saved_afresh(user, launch_app):
    whole = TONE_AT_HALF
    broken = [
        # 60 000 nested arrays in about 120 KB: copying or writing them recursively exhausts the stack.
        '{"state": ' + "[" * 60000 + "]" * 60000 + "}",
        whole[:-3],
        whole.replace('"presets": []', '"presets": [{"id": "p", "name": "\\ud800"}]'),
    ]
    for text in broken:
        write_store(user, text)
        before = backups(user)
        app = launch_app()
        notice = a11y.text(app.find(role="status bar", predicate=is_backup_notice, timeout=15))
        # Named in the notice, created beside the store, holding the bytes exactly.
        (name,) = [n for n in backups(user) if n not in before]
        assert name in notice and "本次的更改将保存为新的记录" in notice, notice
        with open(os.path.join(user.data_dir, name)) as f:
            assert f.read() == text
        # The session's changes reach a fresh record.
        a11y.do_action(app.find(role="page tab", name="噪声"), "")
        a11y.press(app.find(role="toggle button", name="白噪声", timeout=15))
        wait_until(
            lambda: [t["soundId"] for t in json.loads(read_store(user))["state"]["mix"]] == ["noise_white"],
            timeout=15,
            what=lambda: f"the session's mix in a fresh record:\n{read_store(user)[:200]}",
        )
        app.key("ctrl+q")
        assert app.wait(10) == 0

        # The next launch reads that record: no new backup, and the older ones untouched.
        kept = backups(user)
        app = launch_app()
        app.find(role="slider", name="白噪声 音量", timeout=15)
        app.key("ctrl+q")
        assert app.wait(10) == 0
        assert backups(user) == kept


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


def test_a_fifo_as_the_pack_is_refused_and_quit_ends_the_process(user, launch_app, tmp_path):
    # The build's pack address is file://$ORIGIN/../share/sonavel/sounds.zip: a
    # copy of the executable reads the FIFO placed there. Opened the usual way,
    # it waits for a writer that never comes.
    build = os.path.dirname(os.path.dirname(binary_path()))
    cache = os.path.join(build, "CMakeCache.txt")
    if not os.path.exists(cache) or "SONAVEL_SOUND_PACK_URL:STRING=file://$ORIGIN/" not in open(cache).read():
        pytest.skip(f"{binary_path()} does not find its pack beside itself")
    root = tmp_path / "prefix"
    os.makedirs(root / "bin")
    os.makedirs(root / "share" / "sonavel")
    shutil.copy2(binary_path(), root / "bin" / "sonavel")
    os.mkfifo(root / "share" / "sonavel" / "sounds.zip")

    app = launch_app(binary=str(root / "bin" / "sonavel"))
    a11y.press(app.find(role="push button", name="下载音频资源", timeout=20))
    app.find(predicate=lambda acc: "声音包不是普通文件" in a11y.text(acc) and not a11y.children(acc), timeout=20)
    app.key("ctrl+q")
    assert app.wait(30) == 0
