"""The one environment every measurement runs in."""

from dataclasses import dataclass


@dataclass
class Env:
    """What the sessions and phases share. bench.py fills every field; the soak,
    which only launches the app, only the first four."""

    work: str  # scratch folder for users, profiles, logs and recordings
    binary: str  # the app under test
    display: str  # the private X server's DISPLAY
    pulse: object  # harness.pulse.PulseServer with its null sink
    installed: str = ""  # the sound library as the app installs it; GStreamer plays from it too
    pack_meta: dict | None = None  # what benchlib.pack.build made: zip path, size, per-file facts
    ca_pem: str = ""  # the authorities curl trusts: the system's plus the loopback server's
    site_url: str = ""  # the page and its sounds on a loopback static server, for Chromium
