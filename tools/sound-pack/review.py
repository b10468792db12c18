"""The review sheet of a pack build: a Markdown table of every loop's figures and
one contact-sheet PNG showing, per sound, a spectrogram of the loop with its
level curve over it, and the seam zoomed (the last 20 ms before the wrap, then
the first 20 ms after it, each channel).
"""

import math
import os

import numpy as np


def report_md(rows, pack_version, totals):
    lines = [
        f"# Sound pack {pack_version}: review",
        "",
        f"{totals['recordings']} recordings ({totals['kinds']}), {totals['seconds'] / 60:.1f} minutes, "
        f"pack {totals['bytes'] / 1e6:.1f} MB. Loudness: ITU-R BS.1770 integrated (gated) of the decoded MP3, "
        f"target {totals['target']:g} LUFS where the peaks allow; true peak 4× oversampled, of the decoded MP3. "
        "vs pink: the level at the catalogue's default volume, in dB from pink noise at its default. "
        "Events: distinct clips the event layers draw from (– without event layers). Repeat-free: the "
        "longest stretch in which no material comes round again. Seam step: where the sample step across "
        "the wrap falls among the loop's own steps (percentile; 100 would be the largest step in the loop). "
        "Silence: longest stretch under −60 dBFS.",
        "",
        "| path | kind | licence | duration s | loudness LUFS | true peak dBTP | default volume | vs pink dB | "
        "events | repeat-free s | seam step % | longest silence s | kbit/s | size KB | LAME |",
        "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for path, row in rows.items():
        m = row["measure"]
        kbps = row["bytes"] * 8 / m["seconds"] / 1000 if row.get("bytes") else 0
        sparse = " (sparse)" if row.get("sparse") else ""
        structure = row.get("structure", {})
        events = structure.get("events")
        volume = row.get("default_volume")
        lines.append(
            f"| {path} | {row['kind']}{sparse} | {row['licence']} | {m['seconds']:.1f} | "
            f"{row.get('lufs', m['lufs']):.1f} | {row.get('true_peak', m['true_peak']):.1f} | "
            f"{'' if volume is None else f'{volume:.2f}'} | "
            f"{'' if volume is None else format(row['vs_pink_db'], '+.1f')} | "
            f"{'–' if events is None else events} | {structure.get('repeat_free_seconds', m['seconds']):.1f} | "
            f"{m['seam']['step_percentile']:.1f} | {m['longest_silence']:.2f} | "
            f"{kbps:.0f} | {row.get('bytes', 0) / 1024:.0f} | -V {row.get('quality', '')} |"
        )
    return "\n".join(lines) + "\n"


def contact_sheet(loops, out_png, rate, columns=4):
    """loops: {path: float array (frames, 2)} in catalogue order."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from scipy import signal

    n = len(loops)
    rows = math.ceil(n / columns)
    fig = plt.figure(figsize=(columns * 4.2, rows * 1.35), dpi=90)
    grid = fig.add_gridspec(rows, columns * 4, hspace=0.55, wspace=0.35)
    for i, (path, x) in enumerate(loops.items()):
        r, c = divmod(i, columns)
        spec_ax = fig.add_subplot(grid[r, c * 4 : c * 4 + 3])
        seam_ax = fig.add_subplot(grid[r, c * 4 + 3])
        mono = x.mean(axis=1)
        step = max(1, len(mono) // (rate * 30))  # about 30 s of detail per panel at most
        f, t, s = signal.spectrogram(
            mono[::1], fs=rate, nperseg=1024, noverlap=0 if step > 1 else 256, scaling="spectrum"
        )
        spec_ax.pcolormesh(
            t, f / 1000, 10 * np.log10(s + 1e-12), shading="auto", cmap="magma", vmin=-110, vmax=-30, rasterized=True
        )
        spec_ax.set_ylim(0, 16)
        spec_ax.set_title(path, fontsize=7, loc="left", pad=2)
        spec_ax.tick_params(labelsize=5, length=2, pad=1)
        window = rate // 10
        frames = len(mono) // window * window
        level = 10 * np.log10(np.mean(x[:frames].reshape(-1, window, 2) ** 2, axis=(1, 2)) + 1e-12)
        level_ax = spec_ax.twinx()
        level_ax.plot(np.arange(len(level)) * 0.1, level, color="#7fd4ff", linewidth=0.6)
        level_ax.set_ylim(-70, 0)
        level_ax.tick_params(labelsize=5, length=2, pad=1)
        zoom = int(0.02 * rate)
        around = np.concatenate([x[-zoom:], x[:zoom]])
        ms = (np.arange(len(around)) - zoom) / rate * 1000
        seam_ax.plot(ms, around[:, 0], linewidth=0.5, color="#d62728")
        seam_ax.plot(ms, around[:, 1], linewidth=0.5, color="#1f77b4", alpha=0.7)
        seam_ax.axvline(0, color="black", linewidth=0.4, linestyle=":")
        seam_ax.tick_params(labelsize=5, length=2, pad=1)
        seam_ax.set_title("seam ±20 ms", fontsize=6, pad=2)
    fig.savefig(out_png + ".tmp.png", dpi=90, bbox_inches="tight")
    plt.close(fig)
    _quantise(out_png + ".tmp.png", out_png)


def _quantise(src, dst):
    """A paletted PNG: the sheet stays a few MB at most."""
    try:
        from PIL import Image
    except ImportError:
        os.replace(src, dst)
        return
    with Image.open(src) as image:
        image.convert("RGB").quantize(colors=128).save(dst, optimize=True)
    os.remove(src)
