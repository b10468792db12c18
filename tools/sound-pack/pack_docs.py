"""What travels with the recordings: sounds/CREDITS.md, the licence texts, and for
GPL-2+ files their original sources with the recipe (GPL-2 section 3(a)).

Licence texts come from Debian: base-files' /usr/share/common-licenses, the
Creative Commons legal codes as Debian copyright files quote them in full, and
the MIT notice of FluidR3_GM from fluid-soundfont-gm's copyright file.
"""

import os

import recipes as recipe_module
import sources as source_module

COMMON_LICENSES = "/usr/share/common-licenses"

# SPDX id → (title, official address, where its text comes from)
LICENCE_INFO = {
    "CC0-1.0": (
        "Creative Commons CC0 1.0 Universal",
        "https://creativecommons.org/publicdomain/zero/1.0/",
        {"common": "CC0-1.0"},
    ),
    "CC-BY-3.0": (
        "Creative Commons Attribution 3.0 Unported",
        "https://creativecommons.org/licenses/by/3.0/",
        {
            "package": "lomiri-sounds",
            "version": "22.02-1",
            "file": "usr/share/doc/lomiri-sounds/copyright",
            "sha256": "4891648c7770ab3b2ea95b5283f0ac9de33ce137028b22b36c5c6cc9c5496c97",
            "paragraph": "CC-BY-3.0",
        },
    ),
    "CC-BY-4.0": (
        "Creative Commons Attribution 4.0 International",
        "https://creativecommons.org/licenses/by/4.0/",
        {
            "package": "lomiri-sounds",
            "version": "22.02-1",
            "file": "usr/share/doc/lomiri-sounds/copyright",
            "sha256": "4891648c7770ab3b2ea95b5283f0ac9de33ce137028b22b36c5c6cc9c5496c97",
            "paragraph": "CC-BY-4.0",
        },
    ),
    "CC-BY-SA-3.0": (
        "Creative Commons Attribution-ShareAlike 3.0 Unported",
        "https://creativecommons.org/licenses/by-sa/3.0/",
        {
            "package": "lomiri-sounds",
            "version": "22.02-1",
            "file": "usr/share/doc/lomiri-sounds/copyright",
            "sha256": "4891648c7770ab3b2ea95b5283f0ac9de33ce137028b22b36c5c6cc9c5496c97",
            "paragraph": "CC-BY-SA-3.0",
        },
    ),
    "CC-BY-SA-4.0": (
        "Creative Commons Attribution-ShareAlike 4.0 International",
        "https://creativecommons.org/licenses/by-sa/4.0/",
        {
            "package": "sonic-pi-samples",
            "version": "3.2.2~repack-8",
            "file": "usr/share/doc/sonic-pi-samples/copyright",
            "sha256": "e1b35cae19531ea8492150befdc726d1b1bf34d5775037f78aa12ef288db5aba",
            "paragraph": "CC-BY-SA-4.0",
        },
    ),
    "GPL-2.0-or-later": (
        "GNU General Public License, version 2 or later",
        "https://www.gnu.org/licenses/old-licenses/gpl-2.0.html",
        {"common": "GPL-2"},
    ),
    # The pack's only MIT work is FluidR3_GM: its notice and permission text, as Debian quotes them.
    "MIT": (
        "MIT License",
        "https://opensource.org/license/mit",
        {
            "package": "fluid-soundfont-gm",
            "version": "3.1-5.3",
            "file": "usr/share/doc/fluid-soundfont-gm/copyright",
            "sha256": "f2f5e6358fc7c1fe62aafc6c8229c4c5898e5afb0d4ce1322b15362a8cbd600e",
            "lines": ("Upstream Author:", "OTHER DEALINGS IN THE SOFTWARE."),
        },
    ),
    "LicenseRef-public-domain": ("Public domain (no rights reserved by the author)", "", None),
}


def licence_file(spdx):
    return f"licences/{spdx}.txt"


def text_sources(used):
    """Source dicts (as recipes give them) for the Debian files holding licence texts."""
    found = {}
    for spdx in used:
        where = LICENCE_INFO[spdx][2]
        if where and "package" in where:
            found[spdx] = dict(where, licence="CC0-1.0", authors=["Debian"])
    return found


def dep5_paragraph(text, name):
    """The text of the stand-alone `License: name` paragraph of a Debian copyright file."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if (
            line.strip() == f"License: {name}"
            and (i == 0 or not lines[i - 1].strip())
            and i + 1 < len(lines)
            and lines[i + 1].startswith(" ")
        ):
            body = []
            for follow in lines[i + 1 :]:
                if not follow.startswith((" ", "\t")):
                    break
                body.append("" if follow.strip() == "." else follow[1:])
            return "\n".join(body).rstrip() + "\n"
    raise source_module.SourceError(f"no License: {name} paragraph with its text")


def excerpt(text, first, last):
    """The lines from the one starting with first to the one ending with last, both kept."""
    lines = [line.rstrip() for line in text.splitlines()]
    starts = [i for i, line in enumerate(lines) if line.strip().startswith(first)]
    ends = [i for i, line in enumerate(lines) if line.endswith(last) and starts and i > starts[0]]
    if not ends:
        raise source_module.SourceError(f"no text from {first!r} to {last!r}")
    return "\n".join(lines[starts[0] : ends[0] + 1]) + "\n"


def licence_text(spdx, text_paths):
    title, url, where = LICENCE_INFO[spdx]
    if where is None:
        return f"{title}\n\nThe full text: {url}\n" if url else f"{title}.\n"
    if "common" in where:
        with open(os.path.join(COMMON_LICENSES, where["common"]), encoding="utf-8") as f:
            return f.read()
    with open(text_paths[spdx], encoding="utf-8") as f:
        text = f.read()
    if "lines" in where:
        return excerpt(text, *where["lines"])
    return dep5_paragraph(text, where["paragraph"])


def _licence_link(spdx):
    title, url, _ = LICENCE_INFO[spdx]
    return f"{spdx} ({title}{', ' + url if url else ''}; text: {licence_file(spdx)})"


def credits_md(recipes, rows, pack_version):
    """CREDITS.md: for every file its licence, sources, authors, addresses and what was done."""
    out = [
        f"# Sonavel sound pack {pack_version}: credits and licences",
        "",
        "Every recording of this pack, with the material it was made from. Licence texts are in "
        "`licences/`. Files under GPL-2.0-or-later have their original sources and recipe in "
        "`sources/<path>/`.",
        "",
    ]
    for path, recipe in recipes.items():
        row = rows.get(path, {})
        out += [f"## {path}", "", f"- Licence: {_licence_link(recipe['licence'])}"]
        for line in recipe["credits"]:
            out.append(f"- Credit: {line}")
        for source in recipe.get("sources", {}).values():
            where = (
                (
                    f"Debian package {source['package']} {source['version']}, {source['file']}"
                    + (f" → {source['member']}" if source.get("member") else "")
                )
                if "package" in source
                else f"{source['origin']}, {source['shared'].split('/', 1)[-1]}"
            )
            title = f' "{source["title"]}"' if source.get("title") else ""
            url = f", {source['url']}" if source.get("url") else ""
            out.append(
                f"- Source{title}: {where}; by {', '.join(source['authors'])}; {_licence_link(source['licence'])}{url}"
            )
        if recipe["kind"] == "procedural" or any(layer["type"] == "generator" for layer in recipe.get("layer", [])):
            names = (
                [recipe["generator"]["name"]]
                if recipe["kind"] == "procedural"
                else [layer["generator"] for layer in recipe["layer"] if layer["type"] == "generator"]
            )
            out.append(f"- Procedural: {', '.join(names)} (Sonavel project, CC0-1.0)")
        done = recipe["notes"].strip()
        quality = f", encoded as MP3 (LAME -V {row['quality']})" if "quality" in row else ""
        out.append(
            f"- What was done: {done} Looped ({recipe['loop_seconds']:g} s, "
            f"{recipe.get('crossfade', 2.0):g} s cross-fade), loudness normalised{quality}."
        )
        out.append("")
    return "\n".join(out)


def gpl_entries(recipes, source_paths):
    """(entry name, bytes) for the original sources and recipe of every GPL-2+ file."""
    entries = []
    for path, recipe in recipes.items():
        if recipe["licence"] != recipe_module.GPL:
            continue
        folder = "sources/" + path[: -len(".mp3")]
        with open(recipe["file"], "rb") as f:
            entries.append((f"{folder}/recipe.toml", f.read()))
        for name, source in recipe["sources"].items():
            original = os.path.basename(source.get("member") or source.get("file") or source["shared"])
            with open(source_paths[source["sha256"]], "rb") as f:
                entries.append((f"{folder}/{name}-{original}", f.read()))
    return entries


def licence_entries(recipes, text_paths):
    used = set()
    for recipe in recipes.values():
        used.add(recipe["licence"])
        used.update(s["licence"] for s in recipe.get("sources", {}).values())
    return [(licence_file(spdx), licence_text(spdx, text_paths).encode()) for spdx in sorted(used)]
