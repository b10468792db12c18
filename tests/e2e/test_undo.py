"""A one-click loss can be taken back in the real window: a deleted preset's
row and an emptied mix read as undo lines over AT-SPI, and 撤销 brings back
the preset and the mix, which plays again in the null sink."""

from harness import a11y
from test_mpris import MASTER, start, wait_level


def undo_text(app, text):
    return app.find(role="status bar", predicate=lambda acc: a11y.text(acc) == text)


def test_undo_brings_back_a_deleted_preset_and_a_cleared_mix(sni_watcher, launch_app, user, record):
    app, player = start(sni_watcher, launch_app, user, [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}])

    app.press(role="push button", name="删除预设 晨雨")
    undo_text(app, "已删除「晨雨」")
    app.gone(role="push button", name="删除预设 晨雨")
    app.press(role="push button", name="撤销删除预设 晨雨")
    app.find(role="push button", name="删除预设 晨雨")
    app.gone(role="push button", name="撤销删除预设 晨雨")

    app.press(role="push button", name="播放")
    wait_level(record, 528, MASTER * 0.5, "the mix playing")
    app.press(role="push button", name="清除")
    undo_text(app, "已清除 1 个声音")
    app.press(role="push button", name="撤销清除")
    app.find(role="panel", name="纯音 528Hz")
    app.find(role="push button", name="暂停")
    wait_level(record, 528, MASTER * 0.5, "the mix back and playing")
    player.close()
