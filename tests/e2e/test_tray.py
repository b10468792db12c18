"""The tray as a desktop shell sees it: its menu read and clicked over D-Bus."""

from harness import a11y
from harness.poll import wait_until
from harness.tray import TrayItem


def labels(menu):
    return {item.app_id: item.label for item in menu.items() if item.app_id}


def test_start_up_menu_window_item_and_quit(sni_watcher, launch_app):
    app = launch_app(env={"G_DEBUG": "fatal-criticals"})
    item = TrayItem(sni_watcher.wait_item())
    assert item.prop("Id") == "sonavel_tray"
    menu = item.menu()
    wait_until(
        lambda: labels(menu).get("toggle_window") == "隐藏窗口",
        timeout=10,
        what=lambda: f"start-up labels, got {labels(menu)}",
    )
    root = menu.layout()
    top = [(c.app_id, c.label, c["type"]) for c in root.children]
    assert top[0][:2] == ("toggle_play", "播放/暂停")
    assert top[1][:2] == ("toggle_mute", "静音/取消静音")
    assert top[2][:2] == ("toggle_window", "隐藏窗口")
    assert top[3][1] == "预设"
    assert top[4][2] == "separator"
    assert top[5][:2] == ("quit", "退出")
    hint = root.children[3].children
    assert [(h.app_id, h.label, h["enabled"]) for h in hint] == [("preset_empty_hint", "请先创建预设", False)]

    # The window item hides the window; the process and its tray stay.
    menu.click("toggle_window")
    wait_until(lambda: "visible" not in a11y.states(app.window), timeout=10, what="the window hidden")
    wait_until(lambda: labels(menu).get("toggle_window") == "显示窗口", timeout=10, what="label 显示窗口")
    menu.click("toggle_window")
    wait_until(lambda: "visible" in a11y.states(app.window), timeout=10, what="the window shown again")
    wait_until(lambda: labels(menu).get("toggle_window") == "隐藏窗口", timeout=10, what="label 隐藏窗口")

    menu.click("toggle_window")
    wait_until(lambda: labels(menu).get("toggle_window") == "显示窗口", timeout=10, what="hidden before quitting")
    menu.click("quit")
    assert app.wait(10) == 0


def test_close_hides_and_a_second_launch_shows_the_window(sni_watcher, launch_app):
    app = launch_app()
    menu = TrayItem(sni_watcher.wait_item()).menu()
    app.key("ctrl+w")
    wait_until(lambda: "visible" not in a11y.states(app.window), timeout=10, what="Ctrl+W hides the window")
    wait_until(lambda: labels(menu).get("toggle_window") == "显示窗口", timeout=10, what="label 显示窗口")
    assert app.running

    second = launch_app(wait=False)
    assert second.wait(20) == 0  # handed over to the running instance
    wait_until(lambda: "visible" in a11y.states(app.window), timeout=10, what="the window back")
    wait_until(lambda: labels(menu).get("toggle_window") == "隐藏窗口", timeout=10, what="label 隐藏窗口")
    app.key("ctrl+q")
    assert app.wait(10) == 0
