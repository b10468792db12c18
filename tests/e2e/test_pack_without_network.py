"""The pack that ships with the source, installed with no network.

The main build (scripts/build.sh gives no address, so the app reads
file://$ORIGIN/../share/sonavel/sounds.zip) and that build installed with
`cmake --install` into a prefix each run in a network namespace whose only
interface is a loopback; each installs the pack that the build made from
sounds/ through the prompt and plays the river, heard in the null sink as that
recording and not as some other sound."""

import json
import os
import subprocess
import sys
import time
import zipfile

import numpy as np
import pytest
from harness import a11y
from harness.app import binary_path
from harness.audio import Recording
from harness.catalogue import default_master_volume, default_volume, default_volume_of_pink
from harness.poll import wait_until

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools", "sound-pack")
)
import levels  # noqa: E402
import measure  # noqa: E402

DEFAULT_URL = "file://$ORIGIN/../share/sonavel/sounds.zip"
NOTICE = "未检测到音频资源，需要下载后才能播放。"
DOWNLOAD = "下载音频资源"
RIVER = "sounds/nature/river.mp3"
# Third-octave bands from 100 Hz to 10 kHz.
BAND_EDGES = 100.0 * 2.0 ** (np.arange(21) / 3.0)
FRAME = 4096
# unshare execs the app in its own process, so the pid the harness watches is the app's.
NO_NETWORK = ("unshare", "--net", "--") if os.geteuid() == 0 else ("unshare", "--map-current-user", "--net", "--")


def band_levels_db(recording):
    """Mean power per third-octave band of the first channel, in dB."""
    x = recording.channel(0)
    frames = x[: len(x) // FRAME * FRAME].reshape(-1, FRAME) * np.hanning(FRAME)
    power = np.mean(np.abs(np.fft.rfft(frames, axis=1)) ** 2, axis=0)
    freqs = np.fft.rfftfreq(FRAME, 1.0 / recording.rate)
    bands = [power[(freqs >= lo) & (freqs < hi)].sum() for lo, hi in zip(BAND_EDGES[:-1], BAND_EDGES[1:])]
    return 10.0 * np.log10(np.array(bands) + 1e-20)


@pytest.fixture(scope="module")
def build_tree():
    """(executable, pack) of the main build, which must have been configured with no address."""
    binary = binary_path()
    build = os.path.dirname(os.path.dirname(binary))
    cache = os.path.join(build, "CMakeCache.txt")
    if not os.path.exists(cache):
        pytest.skip(f"{binary} is not the executable of a build tree")
    with open(cache) as f:
        url = next((line.split("=", 1)[1].strip() for line in f if line.startswith("SONAVEL_SOUND_PACK_URL:")), None)
    assert url == DEFAULT_URL, f"{build} is configured with SONAVEL_SOUND_PACK_URL={url}, not the default"
    pack = os.path.join(build, "share", "sonavel", "sounds.zip")
    assert os.path.exists(pack), f"the build made no {pack}"
    return binary, pack


@pytest.fixture(scope="module")
def installed_tree(build_tree, tmp_path_factory):
    """(executable, pack) of the main build installed into a fresh prefix."""
    binary, built_pack = build_tree
    prefix = tmp_path_factory.mktemp("prefix")
    build = os.path.dirname(os.path.dirname(binary))
    done = subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    pack = prefix / "share" / "sonavel" / "sounds.zip"
    assert pack.read_bytes() == open(built_pack, "rb").read()
    return str(prefix / "bin" / "sonavel"), str(pack)


@pytest.fixture(scope="module")
def river_reference(build_tree, tmp_path_factory):
    """Band levels and RMS of the shipped river, decoded by LAME."""
    work = tmp_path_factory.mktemp("river")
    with zipfile.ZipFile(build_tree[1]) as archive:
        (work / "river.mp3").write_bytes(archive.read(RIVER))
    subprocess.run(["lame", "--quiet", "--decode", str(work / "river.mp3"), str(work / "river.wav")], check=True)
    river = Recording.load(str(work / "river.wav"))
    levels = band_levels_db(river)
    power = 10.0 ** (levels / 10.0)
    # A test tone would put nearly all of it in one band: this must be a recording.
    assert power.max() < 0.5 * power.sum(), f"the shipped {RIVER} sounds like a tone: {np.round(levels, 1)}"
    return levels, river.rms(0)


def loudness(recording):
    """Integrated loudness (BS.1770) of what the sink heard, as the pack's tools measure a file."""
    return measure.integrated_loudness(recording.samples.astype(np.float64), recording.rate, loop=False)


def mix_names(app):
    buttons = a11y.find_all(app.document(), role="push button", predicate=lambda a: a11y.name(a).startswith("移除 "))
    return [a11y.name(b).removeprefix("移除 ") for b in buttons]


def network_interfaces(pid):
    with open(f"/proc/{pid}/net/dev") as f:
        return [line.split(":", 1)[0].strip() for line in f.readlines()[2:]]


def region_texts(app):
    return a11y.texts(lambda: a11y.find_now(app.document(), name="音频资源"))


@pytest.mark.parametrize("tree", ["build_tree", "installed_tree"])
def test_the_shipped_pack_installs_with_no_network_and_its_river_plays(
    tree, request, river_reference, launch_app, user, record
):
    binary, pack = request.getfixturevalue(tree)
    app = launch_app(binary=binary, wrapper=NO_NETWORK)
    assert os.readlink(f"/proc/{app.pid}/ns/net") != os.readlink("/proc/self/ns/net")
    assert network_interfaces(app.pid) == ["lo"]

    app.find(predicate=lambda acc: a11y.text(acc).strip() == NOTICE and not a11y.children(acc), timeout=20)
    a11y.press(app.find(role="push button", name=DOWNLOAD))
    wait_until(
        lambda: region_texts(app) is None,
        timeout=120,
        what=lambda: f"the download panel to go (it shows {region_texts(app)})",
    )
    with zipfile.ZipFile(pack) as archive:
        names = archive.namelist()
        for name in names:
            with open(os.path.join(user.data_dir, name), "rb") as f:
                assert f.read() == archive.read(name), name
    library = os.path.join(user.data_dir, "sounds")
    on_disk = {os.path.relpath(os.path.join(d, f), user.data_dir) for d, _, files in os.walk(library) for f in files}
    assert on_disk == set(names)

    app.press(role="toggle button", name="溪流")
    app.find(role="push button", name="暂停")
    reference_levels, reference_rms = river_reference
    gain = default_volume("/" + RIVER) * default_master_volume()

    def sounding():
        with record("probe") as rec:
            time.sleep(0.5)
        return Recording.load(rec.path).trim(0.1).rms(0) > 0.5 * gain * reference_rms

    wait_until(sounding, timeout=20, what="the river in the null sink")
    with record("river") as rec:
        time.sleep(3.0)
    heard = Recording.load(rec.path).trim(0.2)
    difference = band_levels_db(heard) - reference_levels
    # The bands that carry the recording; the quietest ones are at the mercy of the codec.
    carried = reference_levels > reference_levels.max() - 30
    offset = float(np.median(difference[carried]))
    assert offset == pytest.approx(20 * np.log10(gain), abs=3), f"heard {offset:.1f} dB from the file"
    shape = np.abs(difference[carried] - offset)
    assert shape.max() < 5, f"the sink's spectrum departs from the river's by {np.round(difference - offset, 1)} dB"
    if tree != "build_tree":
        return

    # The level the review reports (pack.json's loudness at the default volume, beside
    # the page's pink noise at its default) is what the engine plays.
    app.press(role="push button", name="移除 溪流")
    # WebKit gives a tab one unnamed action: its click.
    a11y.do_action(app.find(role="page tab", name="噪声"), "")
    app.press(role="toggle button", name="粉噪声")
    wait_until(lambda: a11y.fresh(lambda: mix_names(app)) == ["粉噪声"], timeout=20, what="pink noise alone in the mix")
    with record("pink") as rec:
        time.sleep(3.0)
    pink = Recording.load(rec.path).trim(0.5)
    with zipfile.ZipFile(pack) as archive:
        entry = json.loads(archive.read("sounds/pack.json"))["files"][RIVER.removeprefix("sounds/")]
    expected = levels.level_vs_pink(entry["lufs"], default_volume("/" + RIVER), default_volume_of_pink())
    assert loudness(heard) - loudness(pink) == pytest.approx(expected, abs=1.5)
