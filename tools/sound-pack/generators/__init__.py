"""Procedural sound generators, one module per sound model (see dsp.py for the shared parts)."""

import importlib
import re

_NAME = re.compile(r"^[a-z][a-z0-9_]*$")


def load(name):
    """The generator module `name` (e.g. "singing_bowl"), which exposes render(rng, rate, seconds, **params)."""
    if not _NAME.match(name or "") or name == "dsp":
        raise ValueError(f"not a generator name: {name!r}")
    try:
        return importlib.import_module(f"{__name__}.{name}")
    except ModuleNotFoundError as e:
        if e.name == f"{__name__}.{name}":
            raise ValueError(f"no generator named {name!r}") from None
        raise
