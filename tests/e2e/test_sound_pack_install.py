"""First run without a sound library: the real app, built against a pack server
on loopback, downloads a synthetic pack over HTTPS, installs it, and plays a
recording from it; a server that answers 404; and a pack rendered by the
pack pipeline from its recipes, installed over HTTPS and from a file:// address."""

import os
import re
import shutil
import sys
import time
import zipfile

import pytest
from harness import a11y, pack
from harness.audio import Recording
from harness.catalogue import default_master_volume, default_volume
from harness.poll import wait_until

sys.path.insert(0, pack.TOOLS)
sys.path.insert(0, os.path.join(pack.REPO, "tests", "tools"))
import pack_fixture  # noqa: E402
import synth_pack  # noqa: E402

NOTICE = "未检测到音频资源，需要下载后才能播放。"
DOWNLOAD = "下载音频资源"
DOWNLOADING = "下载中…"
RIVER = "/sounds/nature/river.mp3"
# The panel's two texts may reach the bus as one accessible or two: search, don't match whole.
PERCENT = re.compile(r"(?<![\d.])(\d+)%")
SPEED = re.compile(r"\d+(\.\d+)? (B|KB|MB|GB)/s")


@pytest.fixture(scope="module")
def pack_app_binary(e2e_tmp):
    return pack.build_app(str(e2e_tmp / "pack-app-build.log"))


@pytest.fixture(scope="module")
def synthetic_pack(e2e_tmp):
    path = str(e2e_tmp / "sounds.zip")
    tones, _ = synth_pack.make(path, seconds=2.0, log=lambda *_: None)
    return path, tones


@pytest.fixture(scope="module")
def file_app_binary(e2e_tmp):
    return pack.build_file_app(str(e2e_tmp / "file-app-build.log"))


@pytest.fixture(scope="module")
def rendered_pack(tmp_path_factory):
    """A pack rendered by make_pack.py from recipes and tiny sources (see tests/tools/pack_fixture.py)."""
    path, _, _, _, _ = pack_fixture.build(str(tmp_path_factory.mktemp("rendered-pack")))
    return path


@pytest.fixture
def pack_server(tmp_path):
    servers = []

    def start(pack_path, *options):
        server = pack.PackServer(pack_path, str(tmp_path / f"serve-{len(servers)}.log"), *options)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


def region_texts(app):
    """The texts of the download region's accessibles, in document order; None once it is gone."""
    return a11y.texts(lambda: a11y.find_now(app.document(), name="音频资源"))


def shows_text(text):
    return lambda acc: a11y.text(acc).strip() == text and not a11y.children(acc)


def test_first_run_downloads_installs_and_plays_from_the_pack(
    pack_app_binary, synthetic_pack, pack_server, launch_app, user, record
):
    pack_path, tones = synthetic_pack
    # About five seconds on the wire: time for several progress samples.
    pack_server(pack_path, "--throttle", str(os.path.getsize(pack_path) // 5))
    app = launch_app(binary=pack_app_binary)

    app.find(predicate=shows_text(NOTICE), timeout=20)
    button = app.find(role="push button", name=DOWNLOAD)
    assert "enabled" in a11y.states(button)
    assert not os.path.exists(os.path.join(user.data_dir, "sounds"))

    a11y.press(button)
    app.find(role="push button", name=DOWNLOADING)

    percents, speeds, deadline = [], set(), time.monotonic() + 60
    while (texts := region_texts(app)) is not None:
        for text in texts:
            if (match := PERCENT.search(text)) and (not percents or percents[-1] != int(match[1])):
                percents.append(int(match[1]))
            if match := SPEED.search(text):
                speeds.add(match[0])
        assert time.monotonic() < deadline, f"the region is still there: {texts}"
        time.sleep(0.1)

    assert len(percents) >= 3 and percents == sorted(percents) and percents[-1] <= 100, percents
    assert speeds, "no transfer speed was shown"

    # Every entry of the pack is on disk as it is in the archive, and nothing else is.
    with zipfile.ZipFile(pack_path) as archive:
        names = archive.namelist()
        for name in names:
            with open(os.path.join(user.data_dir, name), "rb") as f:
                assert f.read() == archive.read(name), name
    library = os.path.join(user.data_dir, "sounds")
    on_disk = {
        os.path.relpath(os.path.join(root, f), user.data_dir) for root, _, files in os.walk(library) for f in files
    }
    assert on_disk == set(names)

    app.press(role="toggle button", name="溪流")
    app.find(role="push button", name="暂停")
    river_hz = tones[RIVER]
    # The waves loop is the nearest other signature.
    neighbour_hz = tones["/sounds/nature/waves.mp3"]

    def river_heard():
        with record("probe") as rec:
            time.sleep(0.5)
        return Recording.load(rec.path).trim(0.1).tone_level(river_hz) > 0.02

    wait_until(river_heard, timeout=20, what="the river loop in the null sink")
    with record("river") as rec:
        time.sleep(2.0)
    heard = Recording.load(rec.path).trim(0.2)
    assert heard.dominant_frequency(0) == pytest.approx(river_hz, abs=2)
    assert heard.dominant_frequency(1) == pytest.approx(river_hz, abs=2)
    # In 0.1 s windows, so an output underrun cannot pull the level down.
    windows = [heard.trim(i / 10, (i + 1) / 10) for i in range(int(heard.duration * 10))]
    level = sorted(w.tone_level(river_hz) for w in windows)[len(windows) // 2]
    # Loop amplitude 0.5 × the river's default volume × the master's.
    assert level == pytest.approx(0.5 * default_volume(RIVER) * default_master_volume(), abs=0.005)
    assert heard.tone_level(neighbour_hz) < 0.1 * heard.tone_level(river_hz)


def test_a_server_answering_404_shows_the_error_and_the_button_again(
    pack_app_binary, synthetic_pack, pack_server, launch_app, user
):
    pack_server(synthetic_pack[0], "--status", "404")
    app = launch_app(binary=pack_app_binary)

    # A recording pressed without the pack says why nothing plays.
    app.press(role="toggle button", name="溪流", timeout=20)
    app.find(role="status bar", predicate=lambda a: a11y.text(a) == "「溪流」是录音，需先下载音频资源才能播放")

    app.press(role="push button", name=DOWNLOAD, timeout=20)
    app.find(predicate=shows_text("下载失败: HTTP 404 Not Found"))
    # Above the client's text, what it means in the interface's language.
    app.find(predicate=shows_text("下载服务器返回了错误，请稍后重试。"))

    button = app.find(role="push button", name=DOWNLOAD)
    assert "enabled" in a11y.states(button)
    app.find(predicate=shows_text(NOTICE))
    texts = region_texts(app)
    assert not any(PERCENT.search(t) or SPEED.search(t) or "—" in t for t in texts), texts
    assert not os.path.exists(os.path.join(user.data_dir, "sounds"))


def test_a_server_that_falls_silent_fails_the_download_and_a_retry_shows_it_ran(
    pack_app_binary, synthetic_pack, pack_server, launch_app, user
):
    pack_server(synthetic_pack[0], "--stall-after", "1000")
    app = launch_app(binary=pack_app_binary)

    app.press(role="push button", name=DOWNLOAD, timeout=20)
    app.find(role="push button", name=DOWNLOADING)
    stalled = "下载停滞：长时间没有收到数据。请检查网络后重试。"
    app.find(predicate=shows_text(stalled), timeout=pack.STALL_SECONDS + 20)
    assert any(t.startswith("Timeout was reached for url (") for t in region_texts(app)), region_texts(app)
    button = app.find(role="push button", name=DOWNLOAD)
    assert "enabled" in a11y.states(button)

    # The retry clears the error while it runs, then fails the same way.
    a11y.press(button)
    running = wait_until(
        lambda: (texts := region_texts(app)) and DOWNLOADING in texts and texts,
        timeout=pack.STALL_SECONDS,
        what="the retry running",
    )
    assert stalled not in running and not any("Timeout" in t for t in running), running
    app.find(predicate=shows_text(stalled), timeout=pack.STALL_SECONDS + 20)
    assert "enabled" in a11y.states(app.find(role="push button", name=DOWNLOAD))
    assert not os.path.exists(os.path.join(user.data_dir, "sounds"))


def install_and_hear_the_river(app, user, record, pack_path):
    """Presses the download button, waits for the panel to go, checks the installed
    files against the pack and listens for the river loop's tone."""
    app.find(predicate=shows_text(NOTICE), timeout=20)
    a11y.press(app.find(role="push button", name=DOWNLOAD))
    wait_until(lambda: region_texts(app) is None, timeout=60, what="the download panel to go")

    with zipfile.ZipFile(pack_path) as archive:
        names = archive.namelist()
        assert {"sounds/CREDITS.md", "sounds/pack.json", "sounds/silence.wav"} <= set(names)
        for name in names:
            with open(os.path.join(user.data_dir, name), "rb") as f:
                assert f.read() == archive.read(name), name

    a11y.press(app.find(role="toggle button", name="溪流"))
    app.find(role="push button", name="暂停")

    def river_heard():
        with record("probe") as rec:
            time.sleep(1.0)
        heard = Recording.load(rec.path).trim(0.1)
        return (
            heard.tone_level(pack_fixture.RIVER_HZ) > 0.004
            and abs(heard.dominant_frequency(0) - pack_fixture.RIVER_HZ) < 3
        )

    wait_until(river_heard, timeout=20, what="the rendered river loop in the null sink")


def test_a_rendered_pack_installs_over_https_and_plays(
    pack_app_binary, rendered_pack, pack_server, launch_app, user, record
):
    pack_server(rendered_pack)
    install_and_hear_the_river(launch_app(binary=pack_app_binary), user, record, rendered_pack)


def test_a_file_url_build_installs_the_pack_from_disk_and_plays(
    file_app_binary, rendered_pack, launch_app, user, record
):
    shutil.copyfile(rendered_pack, pack.FILE_PACK)
    install_and_hear_the_river(launch_app(binary=file_app_binary), user, record, rendered_pack)


@pytest.fixture(scope="module")
def packaged_address_binary(e2e_tmp):
    if os.path.exists(pack.PACKAGED_PACK):
        pytest.skip(f"{pack.PACKAGED_PACK} is installed on this machine")
    return pack.build_packaged_address_app(str(e2e_tmp / "packaged-address-build.log"))


# A missing local pack is no network fault: a build's names the file, the
# packaged address names the package that puts it there.
@pytest.mark.parametrize(
    "binary_fixture, url, summary",
    [
        ("file_app_binary", pack.FILE_URL, f"找不到或无法读取声音包文件：{pack.FILE_PACK}"),
        ("packaged_address_binary", pack.PACKAGED_URL, "未安装声音包 sonavel-sounds，请安装后重试。"),
    ],
    ids=["build", "packaged"],
)
def test_a_file_url_build_without_its_pack_shows_the_error(binary_fixture, url, summary, request, launch_app, user):
    binary = request.getfixturevalue(binary_fixture)
    if os.path.exists(pack.FILE_PACK):
        os.remove(pack.FILE_PACK)
    app = launch_app(binary=binary)
    a11y.press(app.find(role="push button", name=DOWNLOAD, timeout=20))
    app.find(predicate=lambda acc: f"for url ({url})" in a11y.text(acc) and not a11y.children(acc))
    app.find(predicate=shows_text(summary))
    assert "enabled" in a11y.states(app.find(role="push button", name=DOWNLOAD))
    assert not os.path.exists(os.path.join(user.data_dir, "sounds"))
