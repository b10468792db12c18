"""Recipes: one TOML file per catalogue recording, under recipes/<category>/<stem>.toml.

A recipe names its sources (a file inside a pinned Debian package, optionally a
member of a ZIP inside that file, or a file under the shared sources folder;
each with the sha256 of the extracted file, its licence and authors), the layers
that are mixed into the loop, and the finished file's licence and credits.
load_all() reads and checks every recipe; a RecipeError lists every problem found.

Layer types:
  bed        one source (trimmed by start/end) or a chain of sources joined by
             cross-fades, repeated with cross-fades until it covers the loop
  events     one-shots from a list of clips on a seeded random schedule, with
             level, pitch and pan variation; the schedule wraps round the loop
  generator  a procedural model from generators/ (contract: render(rng, rate, seconds, **params))
  notes      a score played on a SoundFont source (a .sf2 file) by FluidSynth: bank and
             program (bank 128: the drum kits), bpm, score (the notation of soundfont.py),
             optional meter (beats a bar, checked), velocity, legato (sounding share of
             each note), reverb (FluidSynth's reverb send 0-1; 0: none), room (0-1), pan
             (-1 left to 1 right); the score starts at offset and wraps round the loop
Every layer takes gain_db, highpass, lowpass (Hz), pitch (playback-rate ratio)
and offset (seconds: where in the loop the layer starts).
"""

import os
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
RECIPES_DIR = os.path.join(HERE, "recipes")

KINDS = ("real", "composite", "procedural")
LICENCES = {
    # SPDX id: (family, rank within the family)
    "CC0-1.0": ("free", 0),
    "LicenseRef-public-domain": ("free", 0),
    "MIT": ("free", 1),
    "CC-BY-3.0": ("free", 2),
    "CC-BY-4.0": ("free", 3),
    "CC-BY-SA-3.0": ("by-sa", 4),
    "CC-BY-SA-4.0": ("by-sa", 5),
    "GPL-2.0-or-later": ("gpl", 4),
}
PROCEDURAL_LICENCE = "CC0-1.0"
GPL = "GPL-2.0-or-later"

RECIPE_KEYS = {
    "path",
    "kind",
    "loop_seconds",
    "sparse",
    "licence",
    "credits",
    "notes",
    "crossfade",
    "quality",
    "max_limiting_db",
    "sources",
    "layer",
    "generator",
}
SOURCE_KEYS = {
    "package",
    "version",
    "file",
    "member",
    "shared",
    "origin",
    "sha256",
    "licence",
    "authors",
    "url",
    "title",
}
LAYER_KEYS = {
    "type",
    "source",
    "start",
    "end",
    "sources",
    "gain_db",
    "highpass",
    "lowpass",
    "pitch",
    "offset",
    "mono",
    "interval",
    "gain_jitter_db",
    "pitch_jitter",
    "pan_jitter",
    "seed",
    "generator",
    "params",
    "join",
    "count",
    "bank",
    "program",
    "bpm",
    "score",
    "meter",
    "velocity",
    "legato",
    "reverb",
    "room",
    "pan",
}
GENERATOR_KEYS = {"name", "seed", "params"}
LAYER_TYPES = ("bed", "events", "generator", "notes")


class RecipeError(Exception):
    pass


def recipe_file(path, recipes_dir=RECIPES_DIR):
    """recipes/<category>/<stem>.toml for "<category>/<stem>.mp3"."""
    return os.path.join(recipes_dir, path[: -len(".mp3")] + ".toml")


def _number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _check_source(name, source, problems):
    where = f"source {name!r}"
    for key in set(source) - SOURCE_KEYS:
        problems.append(f"{where}: unknown key {key!r}")
    debian = "package" in source
    if debian == ("shared" in source):
        problems.append(f"{where}: give either package/version/file or shared")
    if debian:
        for key in ("version", "file"):
            if not isinstance(source.get(key), str) or not source.get(key):
                problems.append(f"{where}: {key} is required for a Debian source")
        if str(source.get("file", "")).startswith(("/", "./")):
            problems.append(f"{where}: file is a path inside the package without a leading / or ./")
    elif "origin" not in source:
        problems.append(f"{where}: origin (repository and commit) is required for a shared file")
    sha = source.get("sha256", "")
    if not (isinstance(sha, str) and len(sha) == 64 and all(c in "0123456789abcdef" for c in sha)):
        problems.append(f"{where}: sha256 must be 64 lower-case hex digits")
    if source.get("licence") not in LICENCES:
        problems.append(f"{where}: licence {source.get('licence')!r} is not one of {', '.join(LICENCES)}")
    authors = source.get("authors")
    if not (isinstance(authors, list) and authors and all(isinstance(a, str) and a for a in authors)):
        problems.append(f"{where}: authors must be a non-empty list of names")


def _clip_names(layer):
    names = []
    for item in layer.get("sources", []):
        names.append(item if isinstance(item, str) else item.get("source") if isinstance(item, dict) else None)
    if "source" in layer:
        names.append(layer["source"])
    return names


def _check_notes(where, layer, sources, loop, problems):
    import soundfont

    name = layer.get("source")
    if "sources" in layer or not isinstance(name, str):
        problems.append(f"{where}: a notes layer plays one source (source = the SoundFont)")
    elif name in sources and not str(sources[name].get("file") or sources[name].get("shared", "")).endswith(".sf2"):
        problems.append(f"{where}: source {name!r} is not a SoundFont (.sf2)")
    bank, program = layer.get("bank", 0), layer.get("program")
    if not (isinstance(bank, int) and (0 <= bank <= 127 or bank == soundfont.DRUM_BANK)):
        problems.append(f"{where}: bank is 0-127, or 128 for the drum kits")
    if not (isinstance(program, int) and 0 <= program <= 127):
        problems.append(f"{where}: program (0-127) is required")
    for key, low, high in (("reverb", 0, 1), ("room", 0, 1), ("pan", -1, 1)):
        if key in layer and not (_number(layer[key]) and low <= layer[key] <= high):
            problems.append(f"{where}: {key} must be a number from {low} to {high}")
    for key in ("bpm", "legato", "meter"):
        if key in layer and not (_number(layer[key]) and layer[key] > 0):
            problems.append(f"{where}: {key} must be a positive number")
    if not _number(layer.get("bpm")):
        problems.append(f"{where}: bpm is required")
    velocity = layer.get("velocity", 80)
    if not (isinstance(velocity, int) and 1 <= velocity <= 127):
        problems.append(f"{where}: velocity must be an integer 1-127")
    if not isinstance(layer.get("score"), str):
        problems.append(f"{where}: score (a string of notes) is required")
    elif _number(layer.get("bpm")) and layer["bpm"] > 0 and isinstance(velocity, int):
        try:
            notes, _ = soundfont.parse_score(layer["score"], layer["bpm"], velocity, meter=layer.get("meter"))
        except soundfont.ScoreError as error:
            problems.append(f"{where}: score: {error}")
        else:
            if not notes:
                problems.append(f"{where}: the score has no notes")
            elif _number(loop) and max(n[0] for n in notes) + layer.get("offset", 0) >= loop:
                problems.append(f"{where}: the score's last note starts after the loop ends")


def _check_layer(index, layer, sources, problems, loop=None):
    where = f"layer {index + 1}"
    for key in set(layer) - LAYER_KEYS:
        problems.append(f"{where}: unknown key {key!r}")
    kind = layer.get("type")
    if kind not in LAYER_TYPES:
        problems.append(f"{where}: type must be one of {', '.join(LAYER_TYPES)}")
        return
    for key in (
        "gain_db",
        "highpass",
        "lowpass",
        "pitch",
        "offset",
        "start",
        "end",
        "join",
        "gain_jitter_db",
        "pitch_jitter",
        "pan_jitter",
    ):
        if key in layer and not _number(layer[key]):
            problems.append(f"{where}: {key} must be a number")
    if layer.get("pitch", 1) <= 0:
        problems.append(f"{where}: pitch must be positive")
    if kind == "generator":
        if not isinstance(layer.get("generator"), str):
            problems.append(f"{where}: generator (a module name) is required")
        if not isinstance(layer.get("params", {}), dict):
            problems.append(f"{where}: params must be a table")
        return
    if kind == "notes":
        _check_notes(where, layer, sources, loop, problems)
        if isinstance(layer.get("source"), str) and layer["source"] not in sources:
            problems.append(f"{where}: unknown source {layer['source']!r}")
        return
    names = _clip_names(layer)
    if not names:
        problems.append(f"{where}: a {kind} layer needs source or sources")
    for name in names:
        if name not in sources:
            problems.append(f"{where}: unknown source {name!r}")
    for item in layer.get("sources", []):
        if isinstance(item, dict):
            for key in set(item) - {"source", "start", "end", "gain_db"}:
                problems.append(f"{where}: unknown key {key!r} in a clip")
    if kind == "events":
        interval = layer.get("interval")
        if not (
            isinstance(interval, list)
            and len(interval) == 2
            and all(_number(v) for v in interval)
            and 0 < interval[0] <= interval[1]
        ):
            problems.append(f"{where}: interval = [min, max] seconds between onsets is required")
        if not isinstance(layer.get("seed"), int):
            problems.append(f"{where}: seed (an integer) is required for an events layer")


def mixed_licence(licences):
    """The licence a file made from material under these licences must carry,
    or raise RecipeError when they cannot share a file."""
    families = {LICENCES[lic][0] for lic in licences}
    if {"gpl", "by-sa"} <= families:
        raise RecipeError("GPL-2 and CC-BY-SA material cannot share a file")
    if "gpl" in families:
        return GPL
    return max(licences, key=lambda lic: LICENCES[lic][1])


def source_licences(recipe):
    used = set()
    for layer in recipe.get("layer", []):
        if layer.get("type") != "generator":
            used.update(_clip_names(layer))
    licences = {recipe["sources"][name]["licence"] for name in used if name in recipe.get("sources", {})}
    procedural = recipe.get("kind") == "procedural" or any(
        layer.get("type") == "generator" for layer in recipe.get("layer", [])
    )
    if procedural:
        licences.add(PROCEDURAL_LICENCE)
    return licences


def validate(recipe, expected_path=None):
    """A list of problems, empty when the recipe is sound."""
    problems = []
    for key in set(recipe) - RECIPE_KEYS:
        problems.append(f"unknown key {key!r}")
    path = recipe.get("path")
    if expected_path is not None and path != expected_path:
        problems.append(f"path is {path!r}, its file says {expected_path!r}")
    kind = recipe.get("kind")
    if kind not in KINDS:
        problems.append(f"kind must be one of {', '.join(KINDS)}")
    loop = recipe.get("loop_seconds")
    if not _number(loop) or loop <= 0:
        problems.append("loop_seconds must be a positive number")
    crossfade = recipe.get("crossfade", 2.0)
    if not _number(crossfade) or crossfade < 0 or (_number(loop) and crossfade > loop / 2):
        problems.append("crossfade must be between 0 and half the loop")
    if not isinstance(recipe.get("sparse", False), bool):
        problems.append("sparse must be true or false")
    if recipe.get("licence") not in LICENCES:
        problems.append(f"licence {recipe.get('licence')!r} is not one of {', '.join(LICENCES)}")
    credits = recipe.get("credits")
    if not (isinstance(credits, list) and credits and all(isinstance(c, str) and c for c in credits)):
        problems.append("credits must be a non-empty list of lines")
    if not isinstance(recipe.get("notes", ""), str) or not recipe.get("notes"):
        problems.append("notes must say what the sound is and what was done")
    limiting = recipe.get("max_limiting_db", 0)
    if not isinstance(limiting, (int, float)) or isinstance(limiting, bool) or not 0 <= limiting <= 12:
        problems.append("max_limiting_db must be a number of dB from 0 to 12")
    if "quality" in recipe and recipe["quality"] not in range(10):
        problems.append("quality must be a LAME -V level 0-9")

    sources = recipe.get("sources", {})
    if not isinstance(sources, dict):
        problems.append("sources must be a table of named sources")
        sources = {}
    for name, source in sources.items():
        if not isinstance(source, dict):
            problems.append(f"source {name!r} must be a table")
            continue
        _check_source(name, source, problems)

    layers = recipe.get("layer", [])
    if kind == "procedural":
        generator = recipe.get("generator")
        if not isinstance(generator, dict) or not isinstance(generator.get("name"), str):
            problems.append("a procedural recipe needs [generator] with a name")
        else:
            for key in set(generator) - GENERATOR_KEYS:
                problems.append(f"generator: unknown key {key!r}")
            if not isinstance(generator.get("seed", 0), int):
                problems.append("generator: seed must be an integer")
            if not isinstance(generator.get("params", {}), dict):
                problems.append("generator: params must be a table")
        if layers or sources:
            problems.append("a procedural recipe has no sources or layers of its own")
    elif kind in ("real", "composite"):
        if "generator" in recipe:
            problems.append("[generator] belongs to procedural recipes; composites use generator layers")
        if not isinstance(layers, list) or not layers:
            problems.append("at least one [[layer]] is required")
            layers = []
        for index, layer in enumerate(layers):
            _check_layer(index, layer, sources, problems, loop)
        used = set()
        for layer in layers:
            used.update(_clip_names(layer))
        for name in sorted(set(sources) - used):
            problems.append(f"source {name!r} is not used by any layer")
        if kind == "real" and any(layer.get("type") == "generator" for layer in layers):
            problems.append("a real recipe has no generator layers (make it a composite)")

    if not problems:
        try:
            needed = mixed_licence(source_licences(recipe))
        except RecipeError as error:
            problems.append(str(error))
        else:
            declared = recipe["licence"]
            if declared != needed and not (
                LICENCES[declared][0] == LICENCES[needed][0] == "free" and LICENCES[declared][1] >= LICENCES[needed][1]
            ):
                problems.append(f"licence is {declared}, its sources make it {needed}")
    return problems


def load(file, expected_path=None):
    try:
        with open(file, "rb") as f:
            recipe = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise RecipeError(f"{file}: {error}") from None
    problems = validate(recipe, expected_path)
    if problems:
        raise RecipeError(f"{file}:\n  " + "\n  ".join(problems))
    recipe["file"] = file
    return recipe


def find_all(recipes_dir=RECIPES_DIR):
    """Every recipe file below recipes_dir, as relative catalogue paths (…/x.mp3) → file."""
    found = {}
    for root, _, files in os.walk(recipes_dir):
        for name in files:
            if name.endswith(".toml"):
                full = os.path.join(root, name)
                found[os.path.relpath(full, recipes_dir)[: -len(".toml")] + ".mp3"] = full
    return found


def coverage(paths, recipes_dir=RECIPES_DIR):
    """(catalogue paths without a recipe, recipe files for no catalogue path)."""
    found = find_all(recipes_dir)
    return [p for p in paths if p not in found], sorted(f for p, f in found.items() if p not in set(paths))


def load_all(paths, recipes_dir=RECIPES_DIR, only=None):
    """{path: recipe} in catalogue order; raises RecipeError naming every problem."""
    missing, extra = coverage(paths, recipes_dir)
    problems = []
    if missing:
        problems.append(f"{len(missing)} catalogue paths have no recipe: " + ", ".join(missing))
    if extra:
        problems.append("recipes for paths the catalogue does not have: " + ", ".join(extra))
    recipes = {}
    for path in paths:
        if path in missing or (only and path not in only):
            continue
        try:
            recipes[path] = load(recipe_file(path, recipes_dir), path)
        except RecipeError as error:
            problems.append(str(error))
    if problems:
        raise RecipeError("\n".join(problems))
    return recipes
