#!/usr/bin/env python3
"""How loud each recording plays at its default volume, beside the app's pink noise
at its own default, and the default volumes that put them level.

  levels.py [--pack sounds/pack.json]            the table
  levels.py --write                              the catalogue's recording defaults set to the suggestion
                                                 (and the review report's level columns to match)

The engine plays a recording and a noise colour through a linear gain (the track's
volume) before the same master gain, so their levels compare without the master.
A recording's level is the decoded MP3's integrated loudness (pack.json's "lufs");
pink noise's is the engine's own generator (page/engine/noiseBuffer.ts), remade here.
"""

import argparse
import functools
import json
import math
import os
import re
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import build_pack  # noqa: E402
import measure  # noqa: E402
import recipes as recipe_module  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
PACK_JSON = os.path.join(REPO, "sounds", "pack.json")
REVIEW_MD = os.path.join(HERE, "review", "review.md")
RATE = 44100
# Where a recording sits at its default volume, in dB from pink noise at its default:
# a steady texture just under it, a sound made of events (loud while they sound) further under.
STEADY_AIM_DB = -3.0
SPARSE_AIM_DB = -6.0
# What the shipped pack must hold.
STEADY_WITHIN_DB = 10.0
ANY_WITHIN_DB = 18.0
# Defaults stay on the slider with room above them.
VOLUME_RANGE = (0.05, 0.8)


@functools.lru_cache(maxsize=1)
def pink_lufs(seconds=20, seed=1):
    """Loudness of the engine's pink noise at volume 1 (Kellet's filter, then × 0.11),
    played to both channels."""
    white = np.random.default_rng(seed).random(RATE * seconds) * 2 - 1
    poles = [(0.99886, 0.0555179), (0.99332, 0.0750759), (0.969, 0.153852), (0.8665, 0.3104856), (0.55, 0.5329522)]
    out = sum(signal.lfilter([c], [1, -a], white) for a, c in poles)
    out += signal.lfilter([-0.016898], [1, 0.7616], white)
    out += np.concatenate([[0.0], 0.115926 * white[:-1]]) + 0.5362 * white
    pink = 0.11 * out
    return measure.integrated_loudness(np.stack([pink, pink], axis=1), RATE)


def db(volume):
    return 20 * math.log10(volume)


def level_vs_pink(lufs, volume, pink_volume):
    """dB from pink noise, each at its volume."""
    return lufs + db(volume) - (pink_lufs() + db(pink_volume))


def suggested_volume(lufs, sparse, pink_volume):
    aim = pink_lufs() + db(pink_volume) + (SPARSE_AIM_DB if sparse else STEADY_AIM_DB)
    volume = round(10 ** ((aim - lufs) / 20), 2)
    return min(max(volume, VOLUME_RANGE[0]), VOLUME_RANGE[1])


def problems(lufs, volume, sparse, pink_volume):
    """What the level rule finds wrong with one recording; empty when it holds."""
    level = level_vs_pink(lufs, volume, pink_volume)
    within = ANY_WITHIN_DB if sparse else STEADY_WITHIN_DB
    if abs(level) > within:
        return [f"plays {level:+.1f} dB from pink noise at their default volumes (allowed ±{within:g})"]
    return []


def catalogue_volumes(catalogue):
    """({library path: default volume} of the recordings, pink noise's default volume)."""
    volumes = {}
    pink = None
    for sound in catalogue:
        source = sound["source"]
        if source["kind"] == "file":
            volumes[source["path"][len(build_pack.LIBRARY_PREFIX) :]] = sound["defaultVolume"]
        elif source["kind"] == "noise" and source.get("color") == "pink":
            pink = sound["defaultVolume"]
    if pink is None:
        raise build_pack.PackError("the catalogue has no pink noise")
    return volumes, pink


def sparse_paths(paths, recipes_dir=recipe_module.RECIPES_DIR):
    return {p for p in paths if recipe_module.load(recipe_module.recipe_file(p, recipes_dir), p).get("sparse", False)}


def table(pack, catalogue, recipes_dir=recipe_module.RECIPES_DIR):
    """[(path, lufs, volume, level vs pink, suggested volume, sparse, problems)] in pack order."""
    volumes, pink = catalogue_volumes(catalogue)
    sparse = sparse_paths(list(pack["files"]), recipes_dir)
    rows = []
    for path, entry in pack["files"].items():
        lufs, volume, is_sparse = entry["lufs"], volumes[path], path in sparse
        rows.append(
            (
                path,
                lufs,
                volume,
                level_vs_pink(lufs, volume, pink),
                suggested_volume(lufs, is_sparse, pink),
                is_sparse,
                problems(lufs, volume, is_sparse, pink),
            )
        )
    return rows


def write_defaults(catalogue_source, suggestions):
    """Rewrites the default volume of each recording named in suggestions ({library path: volume})."""
    with open(catalogue_source, encoding="utf-8") as f:
        text = f.read()
    for path, volume in suggestions.items():
        pattern = re.compile(r'(file\("/sounds/' + re.escape(path) + r'"\),\s*)([0-9.]+)(\))')
        text, count = pattern.subn(lambda m: f"{m.group(1)}{volume:g}{m.group(3)}", text)
        if count != 1:
            raise build_pack.PackError(f"{path}: found {count} times in {catalogue_source}")
    with open(catalogue_source, "w", encoding="utf-8") as f:
        f.write(text)


def write_review_levels(review_md, rows):
    """Brings the review table's default-volume and vs-pink columns to rows (from table()),
    so that setting the defaults needs no rebuild of the pack."""
    with open(review_md, encoding="utf-8") as f:
        lines = f.read().split("\n")
    header = next(i for i, line in enumerate(lines) if line.startswith("| path |"))
    columns = [c.strip() for c in lines[header].strip("|").split("|")]
    volume_at, level_at = columns.index("default volume"), columns.index("vs pink dB")
    by_path = {path: (volume, level) for path, _, volume, level, *_ in rows}
    for i, line in enumerate(lines[header + 2 :], header + 2):
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) != len(columns) or cells[0] not in by_path:
            continue
        volume, level = by_path[cells[0]]
        cells[volume_at], cells[level_at] = f"{volume:.2f}", f"{level:+.1f}"
        lines[i] = "| " + " | ".join(cells) + " |"
    with open(review_md, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pack", default=PACK_JSON, help="the pack's pack.json (default: the shipped one)")
    parser.add_argument(
        "--write",
        action="store_true",
        help="set the catalogue's defaults to the suggestions, and the review's level columns to match",
    )
    parser.add_argument("--review", default=REVIEW_MD, help=f"the review report to update (default {REVIEW_MD})")
    options = parser.parse_args(argv)
    with open(options.pack) as f:
        pack = json.load(f)
    rows = table(pack, build_pack.read_catalogue())
    print(f"pink noise at volume 1: {pink_lufs():.1f} LUFS")
    print(f"{'path':<36} {'LUFS':>6} {'volume':>6} {'vs pink':>7} {'suggest':>7}")
    for path, lufs, volume, level, suggestion, sparse, found in rows:
        flag = " sparse" if sparse else ""
        print(f"{path:<36} {lufs:>6.1f} {volume:>6.2f} {level:>+7.1f} {suggestion:>7.2f}{flag} {'; '.join(found)}")
    if options.write:
        write_defaults(build_pack.CATALOGUE_SOURCE, {row[0]: row[4] for row in rows})
        write_review_levels(options.review, table(pack, build_pack.read_catalogue()))
        print(f"wrote {build_pack.CATALOGUE_SOURCE} and the level columns of {options.review}")
    return 1 if any(row[6] for row in rows) and not options.write else 0


if __name__ == "__main__":
    sys.exit(main())
