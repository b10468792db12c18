"""Silence on purpose says so in the window: after the media keys' Volume 0
the mix still plays, and the window reads 已静音 with a 取消静音 that brings
the volume and the sound back."""

from gi.repository import GLib
from harness import a11y
from harness.poll import wait_until
from test_mpris import MASTER, start, wait_level


def muted_line(app):
    """What a screen reader reads in the muted line, or None when there is none."""
    return a11y.texts(lambda: a11y.find_now(app.document(), role="panel", name="已静音"))


def test_volume_zero_from_the_media_keys_shows_the_muted_line_and_unmute_restores(
    sni_watcher, launch_app, user, record
):
    app, player = start(sni_watcher, launch_app, user, [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}])
    assert muted_line(app) is None
    player.call("Play")
    player.wait_property("PlaybackStatus", "Playing")
    wait_level(record, 528, MASTER * 0.5, "the mix playing")

    player.set("Volume", GLib.Variant("d", 0.0))
    wait_until(
        lambda: muted_line(app) == ["已静音", "取消静音"],
        timeout=10,
        what=lambda: f"the muted line over AT-SPI (read: {muted_line(app)})",
    )
    # Still playing: the line is what explains the silence.
    app.find(role="push button", name="暂停")
    assert player.get("PlaybackStatus") == "Playing"

    app.press(role="push button", name="取消静音")
    player.wait_property("Volume", MASTER)
    wait_until(lambda: muted_line(app) is None, timeout=10, what="the muted line gone after 取消静音")
    wait_level(record, 528, MASTER * 0.5, "heard again after 取消静音")
    player.close()
