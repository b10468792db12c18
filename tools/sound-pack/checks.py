"""What every finished loop must pass (on measure.py's figures); sparse sounds
have their own loudness rule and may be silent for long."""

from render import TARGET_LUFS  # noqa: F401  (the mastering target is the loudness rule)

TOLERANCE_LU = 1.0
# Peaky loops master below the target; under these their default volume could not make up for it.
LOUDNESS_FLOOR = -28.0
SPARSE_LOUDNESS_FLOOR = -32.0
PEAK_CEILING = -1.0
DC_LIMIT = 1e-3
MAX_SILENCE = 2.0
SEAM_STEP_PERCENTILE = 99.9


def problems(m, sparse=False):
    """Texts naming each check a measured loop fails; empty when it passes."""
    found = []
    low, high = (SPARSE_LOUDNESS_FLOOR if sparse else LOUDNESS_FLOOR), TARGET_LUFS + TOLERANCE_LU
    if not low <= m["lufs"] <= high:
        found.append(f"loudness {m['lufs']:.1f} LUFS is outside {low:g}…{high:g}")
    if m["true_peak"] > PEAK_CEILING + 1e-6:
        found.append(f"true peak {m['true_peak']:.2f} dBTP is above {PEAK_CEILING:g}")
    if m["dc"] > DC_LIMIT:
        found.append(f"DC offset {m['dc']:.4f}")
    if not sparse and m["longest_silence"] > MAX_SILENCE:
        found.append(f"silent for {m['longest_silence']:.1f} s")
    s = m["seam"]
    if s["step_percentile"] > SEAM_STEP_PERCENTILE:
        found.append(f"the seam's step is larger than {s['step_percentile']:.2f} % of the loop's steps")
    # A transient may fall on the seam as anywhere else: only a jump larger than
    # every one inside the loop is the seam's own.
    if s["level_jump_db"] > max(1.0, s["level_jump_max_db"]):
        found.append(f"level jumps {s['level_jump_db']:.1f} dB at the seam")
    if s["spectral_jump"] > max(0.1, s["spectral_jump_max"]):
        found.append(f"the spectrum jumps at the seam ({s['spectral_jump']:.2f})")
    return found
