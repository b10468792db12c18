"""Defaults that the page's source sets, read from there so that tests follow them."""

import os
import re

from .app import REPO

PAGE = os.path.join(REPO, "page")


def _search(relative, pattern, what):
    with open(os.path.join(PAGE, relative)) as f:
        match = re.search(pattern, f.read())
    assert match, f"{what} is not where the tests read it (page/{relative})"
    return float(match[1])


def default_volume(path):
    """A recording's default volume in the catalogue, e.g. default_volume("/sounds/nature/river.mp3")."""
    pattern = r'file\("' + re.escape(path) + r'"\),\s*([0-9.]+)\)'
    return _search(os.path.join("catalogue", "soundCatalogue.ts"), pattern, f"the default volume of {path}")


def default_volume_of_pink():
    pattern = r'noise\("pink"\),\s*([0-9.]+)\)'
    return _search(os.path.join("catalogue", "soundCatalogue.ts"), pattern, "the default volume of pink noise")


def default_master_volume():
    return _search(os.path.join("screen", "persistence.ts"), r"DEFAULT_MASTER_VOLUME = ([0-9.]+)", "the master volume")
