#!/usr/bin/python3
"""Renders the whole sound pack from its recipes and builds sounds.zip.

  tools/sound-pack/make_pack.py -o sounds.zip [--cache DIR] [--shared DIR]
                                [--review DIR] [--only PATH ...] [--pack-version V]

1. Reads the catalogue and one recipe per recording (recipes/<category>/<stem>.toml).
2. Obtains the sources: `apt-get download` of each pinned Debian package into
   CACHE/debs, only the files the recipes name taken out of it, each checked
   against its sha256 and kept in CACHE/files; files of the shared sources folder
   (--shared) are checked the same way. A warm cache downloads nothing.
3. Renders every recipe to its loop (render.py), checks it (measure.py: loudness,
   true peak, DC, silence, seam) and writes it as WAV into CACHE/work. A loop that
   passed and whose recipe (with its sources' sha256) and rendering code are
   unchanged is reused from CACHE/renders (--fresh renders all again).
4. Writes CREDITS.md, the licence texts and, for GPL-2+ files, their original
   sources with the recipe, then builds the pack with build_pack.py (LAME quality
   per kind) including sounds/pack.json.
5. With --review DIR, writes the review report (review.md) and contact sheet (review.png).

Uses Debian's python3 with python3-numpy, python3-scipy, python3-matplotlib, and sox, lame, dpkg-deb, fluidsynth.
"""

import argparse
import hashlib
import json
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import build_pack  # noqa: E402
import checks  # noqa: E402
import levels  # noqa: E402
import measure  # noqa: E402
import pack_docs  # noqa: E402
import pack_folder  # noqa: E402
import recipes as recipe_module  # noqa: E402
import render  # noqa: E402
import sources as source_module  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
DEFAULT_CACHE = os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "sonavel", "sound-pack"
)
# The shared folder sits beside the checkout (or beside the folder of worktrees).
DEFAULT_SHARED = next(
    (
        p
        for p in (
            os.path.join(os.path.dirname(REPO), "shared", "sound-sources"),
            os.path.join(os.path.dirname(os.path.dirname(REPO)), "shared", "sound-sources"),
        )
        if os.path.isdir(p)
    ),
    os.path.join(os.path.dirname(REPO), "shared", "sound-sources"),
)
DEFAULT_FOLDER = os.path.join(REPO, "sounds")
PACK_VERSION = "2"
# LAME -V per kind: real recordings keep their detail; the synthetic parts of
# the others compress without audible loss a step lower. About 80 MB in all.
QUALITY = {"real": 5, "composite": 5, "procedural": 6}
BUDGET_BYTES = 80 * 1000 * 1000


class Progress:
    def __init__(self, total, log):
        self.total, self.done, self.started, self.log = total, 0, time.monotonic(), log

    def step(self, text):
        self.done += 1
        elapsed = time.monotonic() - self.started
        left = elapsed / self.done * (self.total - self.done)
        self.log(f"[{self.done:>2}/{self.total}] {text}  (about {left:.0f} s left)")


def code_digest(recipe):
    """What a render depends on besides its recipe and sources: the rendering code, and
    the generators or the SoundFont player when the recipe uses any."""
    digest = hashlib.sha256()
    files = [os.path.join(HERE, name) for name in ("render.py", "measure.py")]
    if any(layer["type"] == "notes" for layer in recipe.get("layer", [])):
        files.append(os.path.join(HERE, "soundfont.py"))
    if recipe["kind"] == "procedural" or any(layer["type"] == "generator" for layer in recipe.get("layer", [])):
        generators = os.path.join(HERE, "generators")
        files += sorted(os.path.join(generators, n) for n in os.listdir(generators) if n.endswith(".py"))
    for name in files:
        with open(name, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def render_key(recipe):
    """What a loop's render is cached by and pack.json records: its recipe (which names
    its sources' sha256) and the rendering code."""
    with open(recipe["file"], "rb") as f:
        return hashlib.sha256(f.read() + code_digest(recipe).encode()).hexdigest()


def render_all(recipes, source_paths, work, log, rate=render.RATE, cache=None):
    """Renders, checks and writes every loop; returns ({path: row}, {path: loop}) or raises with every failure.
    With cache (a folder), a loop whose recipe, sources and rendering code are unchanged is taken from there."""
    renderer = render.Renderer(source_paths, rate)
    rows, loops, failures = {}, {}, []
    progress = Progress(len(recipes), log)
    for path, recipe in recipes.items():
        started = time.monotonic()
        wav = os.path.join(work, path[: -len(".mp3")] + ".wav")
        key = render_key(recipe)
        cached = os.path.join(cache, key) if cache else None
        if cached and os.path.isfile(cached + ".json") and os.path.isfile(cached + ".wav"):
            with open(cached + ".json") as f:
                row = json.load(f)
            os.makedirs(os.path.dirname(wav), exist_ok=True)
            shutil.copyfile(cached + ".wav", wav)
            loop, _ = render.read_wav(wav)
            row.setdefault("structure", renderer.structure(recipe))
            origin = "cached"
        else:
            try:
                loop, gain = renderer.render(recipe)
            except Exception as error:  # a broken generator must not hide the other recipes' results
                failures.append(f"{path}: {type(error).__name__}: {error}")
                progress.step(f"{path}: FAILED ({error})")
                continue
            row = {"measure": measure.measure(loop, rate), "gain_db": gain, "structure": renderer.structure(recipe)}
            render.write_wav(wav, loop, rate, seed=sum(map(ord, path)))
            origin = f"{time.monotonic() - started:.1f} s"
        m = row["measure"]
        problems = checks.problems(m, recipe.get("sparse", False))
        if problems:
            failures.append(f"{path}: " + "; ".join(problems))
        elif cached and origin != "cached":
            os.makedirs(cache, exist_ok=True)
            shutil.copyfile(wav, cached + ".wav")
            with open(cached + ".json", "w") as f:
                json.dump(row, f)
        row.update(
            kind=recipe["kind"],
            licence=recipe["licence"],
            sparse=recipe.get("sparse", False),
            quality=recipe.get("quality", QUALITY[recipe["kind"]]),
            render_key=key,
        )
        rows[path] = row
        loops[path] = loop.astype("float32")
        progress.step(
            f"{path} ({recipe['kind']}): {m['seconds']:.1f} s, {m['lufs']:.1f} LUFS, "
            f"{m['true_peak']:.1f} dBTP, seam {m['seam']['step_percentile']:.0f} %, "
            f"{origin}" + (" — " + "; ".join(problems) if problems else "")
        )
    if failures:
        raise render.RenderError(f"{len(failures)} loop(s) failed:\n  " + "\n  ".join(failures))
    return rows, loops


def announce(wanted, recipes, cache, log):
    """Says before anything is fetched what will be downloaded and what the cache will hold."""
    downloads = source_module.downloads_needed(wanted, cache)
    known = sum(size or 0 for _, _, size in downloads)
    unknown = [f"{p}={v}" for p, v, size in downloads if size is None]
    # Each loop is kept as 16-bit stereo WAV twice: the build's copy and the render cache's.
    renders = sum(r["loop_seconds"] for r in recipes.values()) * render.RATE * 4 * 2
    if downloads:
        log(
            f"will download {len(downloads)} Debian package(s), {known / 1e9:.2f} GB"
            + (f" and {', '.join(unknown)} of unknown size (run apt-get update)" if unknown else "")
            + f": {', '.join(p for p, _, _ in downloads)}"
        )
    else:
        log("no download needed: every package or source is in the cache")
    log(f"the cache {cache} will hold about {(known + renders) / 1e9:.1f} GB more at most (packages and renders)")


def make(
    out_path,
    cache=DEFAULT_CACHE,
    shared=DEFAULT_SHARED,
    review_dir=None,
    recipes_dir=recipe_module.RECIPES_DIR,
    paths=None,
    pack_version=PACK_VERSION,
    log=print,
    jobs=None,
    only=None,
    fresh=False,
    folder=None,
):
    """The whole build into folder (the pack as the repository ships it; by default one in
    the cache's work folder), and into the archive out_path when given; returns a dict of figures for the closing report.
    With only (a list of paths), renders and checks just those and writes no pack.
    fresh renders every loop again instead of reusing loops whose inputs are unchanged."""
    started = time.monotonic()
    catalogue = None
    if paths is None:
        catalogue = build_pack.read_catalogue()
        paths = build_pack.recording_paths(catalogue)
    if only:
        unknown = sorted(set(only) - set(paths))
        if unknown:
            raise recipe_module.RecipeError("not catalogue paths: " + ", ".join(unknown))
        recipes = {p: recipe_module.load(recipe_module.recipe_file(p, recipes_dir), p) for p in paths if p in only}
    else:
        recipes = recipe_module.load_all(paths, recipes_dir)
    kinds = {}
    for recipe in recipes.values():
        kinds[recipe["kind"]] = kinds.get(recipe["kind"], 0) + 1
    log(f"{len(recipes)} recipes: " + ", ".join(f"{n} {k}" for k, n in sorted(kinds.items())))

    licences = {r["licence"] for r in recipes.values()} | {
        s["licence"] for r in recipes.values() for s in r.get("sources", {}).values()
    }
    texts = pack_docs.text_sources(licences)
    wanted = dict(recipes)
    wanted["licence texts"] = {"sources": texts}
    announce(wanted, recipes, cache, log)
    source_paths, stats = source_module.obtain(wanted, cache, shared, log)
    log(
        f"sources ready: {stats['downloads']} package(s) downloaded ({stats['downloaded_bytes'] / 1e6:.0f} MB), "
        f"{stats['extracted']} file(s) extracted, {stats['cached']} from the cache "
        f"({time.monotonic() - started:.0f} s)"
    )

    work = os.path.join(cache, "work")
    shutil.rmtree(work, ignore_errors=True)
    recordings, documents = os.path.join(work, "recordings"), os.path.join(work, "documents")
    rendering = time.monotonic()
    rows, loops = render_all(
        recipes, source_paths, recordings, log, cache=None if fresh else os.path.join(cache, "renders")
    )
    render_seconds = time.monotonic() - rendering
    if only:
        log(f"rendered {len(rows)} loop(s) into {recordings}; no pack written ({render_seconds:.0f} s)")
        return {"rows": rows, "loops": loops, "render_seconds": render_seconds}

    os.makedirs(documents)
    text_paths = {spdx: source_paths[s["sha256"]] for spdx, s in texts.items()}
    extra = pack_docs.licence_entries(recipes, text_paths) + pack_docs.gpl_entries(recipes, source_paths)
    extra.append(("CREDITS.md", pack_docs.credits_md(recipes, rows, pack_version).encode()))
    for name, data in extra:
        target = os.path.join(documents, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)

    log("encoding and packing …")
    built = os.path.join(work, "sounds.zip")
    report = build_pack.build(
        recordings,
        built,
        paths=list(recipes),
        documents=documents,
        qualities={p: r["quality"] for p, r in rows.items()},
        pack_version=pack_version,
        jobs=jobs,
        log=lambda *_: None,
        measure_decoded=True,
        annotations={p: {"render_key": r["render_key"]} for p, r in rows.items()},
    )
    for path, row in rows.items():
        row.update({k: report["files"][path][k] for k in ("bytes", "lufs", "true_peak")})
    if catalogue is not None:
        volumes, pink = levels.catalogue_volumes(catalogue)
        for path, row in rows.items():
            row["default_volume"] = volumes[path]
            row["vs_pink_db"] = levels.level_vs_pink(row["lufs"], volumes[path], pink)
    folder = folder or os.path.join(work, "folder")
    pack_folder.unzip_into(built, folder)
    log(f"pack folder: {folder}")
    if out_path:
        pack_folder.zip_folder(folder, out_path)
    size = os.path.getsize(built)
    by_kind = {}
    for row in rows.values():
        by_kind[row["kind"]] = by_kind.get(row["kind"], 0) + row["bytes"]
    log(
        f"pack: {out_path or built}, {size / 1e6:.1f} MB ("
        + ", ".join(f"{k} {b / 1e6:.1f} MB" for k, b in sorted(by_kind.items()))
        + ")"
    )
    if size > BUDGET_BYTES:
        log(f"warning: the pack is over its budget of {BUDGET_BYTES / 1e6:.0f} MB")

    totals = {
        "recordings": len(rows),
        "kinds": ", ".join(f"{n} {k}" for k, n in sorted(kinds.items())),
        "seconds": sum(r["measure"]["seconds"] for r in rows.values()),
        "bytes": size,
        "target": render.TARGET_LUFS,
    }
    if review_dir:
        import review

        os.makedirs(review_dir, exist_ok=True)
        with open(os.path.join(review_dir, "review.md"), "w") as f:
            f.write(review.report_md(rows, pack_version, totals))
        review.contact_sheet(loops, os.path.join(review_dir, "review.png"), render.RATE)
        log(f"review: {os.path.join(review_dir, 'review.md')}, {os.path.join(review_dir, 'review.png')}")
    log(f"done in {time.monotonic() - started:.0f} s (rendering {render_seconds:.0f} s)")
    return {
        "rows": rows,
        "folder": folder,
        "bytes": size,
        "kinds": kinds,
        "stats": stats,
        "seconds": time.monotonic() - started,
        "render_seconds": render_seconds,
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "--folder",
        default=DEFAULT_FOLDER,
        help=f"the pack folder to write, as the repository ships it (default {DEFAULT_FOLDER})",
    )
    parser.add_argument("-o", "--output", help="also write the pack's archive here (the build makes it too)")
    parser.add_argument(
        "--cache", default=DEFAULT_CACHE, help=f"downloads, extracted sources, renders (default {DEFAULT_CACHE})"
    )
    parser.add_argument(
        "--shared", default=DEFAULT_SHARED, help=f"the shared sources folder (default {DEFAULT_SHARED})"
    )
    parser.add_argument("--review", help="write review.md and review.png into this folder")
    parser.add_argument("--recipes", default=recipe_module.RECIPES_DIR, help=argparse.SUPPRESS)
    parser.add_argument(
        "--paths-from-recipes",
        action="store_true",
        help="pack whatever the recipes folder holds instead of the catalogue (test fixtures)",
    )
    parser.add_argument(
        "--only",
        nargs="+",
        metavar="PATH",
        help="render and check only these catalogue paths (e.g. nature/river.mp3); writes no pack",
    )
    parser.add_argument(
        "--fresh",
        action="store_true",
        help="render every loop again (by default a loop whose recipe, sources and rendering "
        "code are unchanged comes from CACHE/renders)",
    )
    parser.add_argument("--pack-version", default=PACK_VERSION)
    parser.add_argument("--jobs", type=int, help="parallel encoders (default: CPU count)")
    options = parser.parse_args(argv)
    for tool in ("sox", "soxi", "lame", "dpkg-deb", "apt-get", "fluidsynth"):
        if shutil.which(tool) is None:
            print(f"make_pack: {tool} is not installed (scripts/setup.sh installs it)", file=sys.stderr)
            return 2
    try:
        paths = sorted(recipe_module.find_all(options.recipes)) if options.paths_from_recipes else None
        make(
            options.output,
            options.cache,
            options.shared,
            options.review,
            options.recipes,
            paths,
            options.pack_version,
            jobs=options.jobs,
            only=options.only,
            fresh=options.fresh,
            folder=options.folder,
        )
    except (
        recipe_module.RecipeError,
        source_module.SourceError,
        render.RenderError,
        build_pack.PackError,
        pack_folder.FolderError,
    ) as error:
        print(f"make_pack: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
