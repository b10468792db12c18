"""The procedural sound generators, measured on what makes each one that sound.

Renders are short and at low sample rates: every generator clamps its bands below Nyquist, and the
figures measured here (periods, pitches, ratios) do not depend on the rate.
"""

import os
import sys

import numpy as np
import pytest
from scipy import signal

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS = os.path.join(REPO, "tools", "sound-pack")
sys.path.insert(0, TOOLS)

import generators  # noqa: E402
from generators import dsp  # noqa: E402

GENERATOR_DIR = os.path.join(TOOLS, "generators")
NAMES = sorted(
    f[:-3]
    for f in os.listdir(GENERATOR_DIR)
    if f.endswith(".py") and not f.startswith(("_", "layer_")) and f != "dsp.py"
)
RATE = 16000

# Parameters that make a two-second render show the sound's events (the recipes use the real ones).
BUSY = {
    "singing_bowl": {"strike_interval": 1.0},
    "typewriter": {"line_chars": 16},
    "slide_projector": {"interval": (0.8, 1.2)},
    "submarine": {"ping_interval": (0.8, 1.2)},
    "page_turns": {"interval": (0.5, 1.0)},
}


def render(name, seed=7, rate=RATE, seconds=2.0, **params):
    return generators.load(name).render(np.random.default_rng(seed), rate, seconds, **{**BUSY.get(name, {}), **params})


def envelope(x, rate, lo, hi, smooth_hz=40.0):
    """Amplitude envelope of one band, smoothed."""
    band = dsp.bandpass(x, rate, lo, hi, order=4)
    return dsp.lowpass(np.abs(signal.hilbert(band)), rate, smooth_hz)


def envelope_peak_hz(x, rate, lo, hi, fmin, fmax):
    """The strongest modulation frequency of a band's envelope between fmin and fmax."""
    env = envelope(x, rate, lo, hi)
    env = env - env.mean()
    mag = np.abs(np.fft.rfft(env * np.hanning(len(env)), 8 * len(env)))
    f = np.fft.rfftfreq(8 * len(env), 1 / rate)
    sel = (f >= fmin) & (f <= fmax)
    return f[sel][np.argmax(mag[sel])]


def strongest_period(x, rate, lo, hi, min_lag, max_lag):
    """The lag (s) with the highest autocorrelation of a band's envelope."""
    step = max(1, rate // 400)
    env = envelope(x, rate, lo, hi)[::step]
    env = env - env.mean()
    ac = signal.fftconvolve(env, env[::-1])[len(env) - 1 :]
    lags = np.arange(len(ac)) * step / rate
    sel = (lags >= min_lag) & (lags <= max_lag)
    return lags[sel][np.argmax(ac[sel])]


def spectrum(x, rate, pad=4):
    mag = np.abs(np.fft.rfft(x * np.hanning(len(x)), pad * len(x)))
    return np.fft.rfftfreq(pad * len(x), 1 / rate), mag


def peak_near(f, mag, hz, tolerance=0.05):
    sel = (f > hz * (1 - tolerance)) & (f < hz * (1 + tolerance))
    return f[sel][np.argmax(mag[sel])]


# ---------------------------------------------------------------- the contract, for every generator


def test_generators_are_found_and_load_refuses_what_is_not_one():
    assert len(NAMES) >= 10
    for bad in ("dsp", "no_such_sound", "../render", ""):
        with pytest.raises(ValueError):
            generators.load(bad)


@pytest.mark.parametrize("name", NAMES)
def test_every_generator_keeps_the_contract(name):
    module = generators.load(name)
    assert (module.__doc__ or "").strip().splitlines()[0], "first docstring line names the model"
    x = render(name)
    assert x.shape == (round(2.0 * RATE), 2) and x.dtype == np.float64
    assert np.all(np.isfinite(x))
    assert np.max(np.abs(x)) <= 0.9
    assert np.all(np.abs(x.mean(axis=0)) < 1e-3), "DC offset"
    assert 20 * np.log10(x.std()) > -45, "silent"
    # No clicks: no kink far outside the sound's own curvature distribution (a dropped or wrapped sample).
    kinks = np.abs(np.diff(x, 2, axis=0)).max(axis=1)
    assert kinks.max() < 6 * np.percentile(kinks, 99.9), f"click at {np.argmax(kinks) / RATE:.3f} s"
    assert np.array_equal(x, render(name)), "same seed, same samples"
    other = render(name, seed=8, seconds=0.5)
    assert other.shape == (round(0.5 * RATE), 2) and not np.array_equal(other, x[: len(other)])


def test_procedural_recipes_name_a_generator_that_takes_their_params():
    import glob
    import inspect
    import tomllib

    found = 0
    for file in glob.glob(os.path.join(TOOLS, "recipes", "**", "*.toml"), recursive=True):
        with open(file, "rb") as f:
            recipe = tomllib.load(f)
        uses = (
            [recipe["generator"]]
            if recipe.get("kind") == "procedural"
            else [
                {"name": layer["generator"], "params": layer.get("params", {})}
                for layer in recipe.get("layer", [])
                if layer.get("type") == "generator"
            ]
        )
        for use in uses:
            if use["name"].startswith("layer_"):
                continue
            found += 1
            render_fn = generators.load(use["name"]).render
            inspect.signature(render_fn).bind(None, 44100, 1.0, **use.get("params", {}))
    assert found >= 10


# ---------------------------------------------------------------- what makes each sound that sound


def decode_morse(x, rate, wpm, tone_hz=700.0):
    from generators.morse_code import CODE

    letters = {v: k for k, v in CODE.items()}
    env = envelope(x.mean(axis=1), rate, tone_hz - 60, tone_hz + 60, smooth_hz=150)
    on = env > 0.5 * np.percentile(env, 99)
    edges = np.flatnonzero(np.diff(on.astype(int))) + 1
    runs = np.diff(np.concatenate([[0], edges, [len(on)]]))
    states = [on[0]] if len(on) else []
    for _ in edges:
        states.append(not states[-1])
    dit = 1.2 / wpm * rate
    text, letter, dits = "", "", []
    pairs = list(zip(states[1:-1], runs[1:-1]))
    for i, (state, length) in enumerate(pairs):
        units = length / dit
        if state:
            letter += "." if units < 2 else "-"
            # A dot and the gap after it inside a letter span two units, whatever the edge shaping does.
            if units < 2 and i + 1 < len(pairs) and pairs[i + 1][1] / dit < 2:
                dits.append((length + pairs[i + 1][1]) / 2 / rate)
        elif units >= 2:
            text += letters.get(letter, "#")
            letter = ""
            if units >= 5:
                text += " "
    text += letters.get(letter, "#")
    return " ".join(text.split()), 1.2 / np.mean(dits)


@pytest.mark.parametrize("text,wpm", [("PARIS PARIS", 20), ("CQ DE SV7ON K", 15), ("TNX 73 GL", 25)])
def test_morse_decodes_back_to_its_text_at_its_speed(text, wpm):
    from generators.morse_code import elements

    seconds = 1.5 + sum(u for _, u in elements(text)) * 1.2 / wpm * 1.15
    x = render("morse_code", rate=8000, seconds=seconds, text=text, wpm=wpm)
    decoded, measured_wpm = decode_morse(x, 8000, wpm)
    assert decoded == text
    assert measured_wpm == pytest.approx(wpm, rel=0.06)


def test_singing_bowl_partials_and_beating():
    from generators.singing_bowl import RATIOS, SPLITS

    rate, f0 = 8000, 196.0
    x = render("singing_bowl", rate=rate, seconds=10.0, f0=f0, strike_interval=100.0, first_strike=0.0, room_wet=0.0)
    mono = x.mean(axis=1)
    f, mag = spectrum(mono, rate)
    fundamental = peak_near(f, mag, f0)
    for ratio in RATIOS[1:4]:
        assert peak_near(f, mag, f0 * ratio) / fundamental == pytest.approx(ratio, rel=0.01)
    # Each partial is a detuned pair: its envelope beats at the pair's split.
    for ratio, split in zip(RATIOS[:2], SPLITS[:2]):
        centre = f0 * ratio
        beat = envelope_peak_hz(x[:, 0], rate, centre - 12, centre + 12, 0.4, 8.0)
        assert beat == pytest.approx(split, abs=0.2)


@pytest.mark.parametrize("radius_mm", [1.0, 2.0, 4.0, 8.0])
def test_bubble_rings_at_the_minnaert_frequency_and_rises(radius_mm):
    rate, r = 96000, radius_mm / 1000
    b = dsp.bubble(rate, r, rise=0.1)
    # Instantaneous frequency from zero-crossing intervals, fitted by a line f(t) = f0 (1 + σ t).
    zc = np.flatnonzero(np.diff(np.signbit(b)))
    frac = zc + b[zc] / (b[zc] - b[zc + 1])
    half_periods = np.diff(frac) / rate
    t_mid = (frac[:-1] + frac[1:]) / 2 / rate
    keep = t_mid < 4.0 / (0.13 * 3.26 / r + 0.0072 * (3.26 / r) ** 1.5)
    slope, intercept = np.polyfit(t_mid[keep], 0.5 / half_periods[keep], 1)
    assert intercept == pytest.approx(3.26 / r, rel=0.03)
    f0 = 3.26 / r
    d = 0.13 * f0 + 0.0072 * f0**1.5
    assert slope == pytest.approx(f0 * 0.1 * d, rel=0.15)


def test_bubbles_stream_sits_at_its_bubbles_pitch():
    rate, r = 16000, 0.004
    x = render("bubbles", rate=rate, seconds=3.0, r_min=r, r_max=r * 1.0001, burstiness=0.0, water=0.0)
    f, mag = spectrum(x.mean(axis=1), rate, pad=1)
    band = f > 150
    peak = f[band][np.argmax(mag[band])]
    assert 0.97 * 3.26 / r < peak < 1.6 * 3.26 / r


def busy_share(x, rate, lo=800, hi=6000):
    """Share of 10 ms frames in which the bubble band is within 20 dB of its loud moments."""
    env = envelope(x.mean(axis=1), rate, lo, hi, smooth_hz=100)[:: rate // 100]
    return np.mean(env > 0.1 * np.percentile(env, 99))


def test_boiling_is_continuous_bubbling_where_a_stream_is_sparse():
    assert busy_share(render("boiling_water", seconds=3.0), RATE) > 0.6
    assert busy_share(render("bubbles", seconds=3.0), RATE) < 0.35


def test_underwater_is_muffled_with_bubble_bursts():
    rate = 8000
    x = render("underwater", rate=rate, seconds=12.0, breath_interval=3.0).mean(axis=1)
    f, mag = spectrum(x, rate, pad=1)
    power = mag**2
    assert power[f < 1000].sum() / power.sum() > 0.9
    frames = envelope(x[:, None].ravel(), rate, 500, 2500, smooth_hz=10)[:: rate // 10]
    assert 20 * np.log10(frames.max() / np.median(frames)) > 10


@pytest.mark.parametrize("rev_per_second", [0.7, 0.95])
def test_dryer_drum_turns_at_its_rotation_rate(rev_per_second):
    x = render("dryer", rate=8000, seconds=16.0, rev_per_second=rev_per_second).mean(axis=1)
    assert envelope_peak_hz(x, 8000, 20, 400, 0.3, 3.0) == pytest.approx(rev_per_second, rel=0.05)


@pytest.mark.parametrize("rpm,blades", [(80, 3), (120, 5)])
def test_ceiling_fan_pulses_at_the_blade_pass_rate(rpm, blades):
    x = render("ceiling_fan", rate=8000, seconds=8.0, rpm=rpm, blades=blades).mean(axis=1)
    assert envelope_peak_hz(x, 8000, 400, 2500, 1.5, 15.0) == pytest.approx(rpm / 60 * blades, rel=0.03)


@pytest.mark.parametrize("speed,rail_length", [(20.0, 25.0), (28.0, 25.0), (24.0, 18.0)])
def test_train_clacks_repeat_every_rail_length(speed, rail_length):
    x = render("inside_a_train", rate=4000, seconds=9.0, speed=speed, rail_length=rail_length, wander=0.0)
    period = strongest_period(x.mean(axis=1), 4000, 50, 500, 0.3, 2.5)
    assert period == pytest.approx(rail_length / speed, rel=0.03)


def pitch_track(x, rate, lo, hi, hop=0.02):
    f, _, z = signal.stft(x, rate, nperseg=2048, noverlap=2048 - int(hop * rate))
    sel = (f >= lo) & (f <= hi)
    mag = np.abs(z[sel])
    return f[sel][np.argmax(mag, axis=0)], mag.max(axis=0)


def test_siren_sweeps_its_band():
    rate = 8000
    x = render("ambulance_siren", rate=rate, seconds=12.0, speed=0.0, city=0.0)
    track, _ = pitch_track(x.mean(axis=1), rate, 450, 1800)
    assert np.percentile(track, 2) == pytest.approx(650, rel=0.03)
    assert np.percentile(track, 98) == pytest.approx(1500, rel=0.03)


@pytest.mark.parametrize("speed", [10.0, 20.0, 33.0])
def test_pass_by_shifts_pitch_by_doppler(speed):
    rate, emitted = 8000, 1000.0
    lead, seconds = 2.0, 20.0
    t = np.arange(dsp.frames(rate, lead + seconds)) / rate
    heard = dsp.pass_by(np.sin(2 * np.pi * emitted * t), rate, seconds / 2, speed, 10.0, lead=lead).mean(axis=1)
    # Well before and after the closest point the source moves almost straight toward, then away.
    span = dsp.frames(rate, 1.5)
    for piece, approaching in ((heard[dsp.frames(rate, 0.5) :][:span], True), (heard[-span:], False)):
        f, mag = spectrum(piece, rate)
        expected = emitted * dsp.doppler_ratio(speed, approaching)
        assert peak_near(f, mag, expected, 0.2) == pytest.approx(expected, rel=0.004)


def test_wind_chime_tube_has_free_free_bar_modes():
    from generators.wind_chimes import MODE_RATIOS, strike

    rate, f0 = 32000, 600.0
    f, mag = spectrum(strike(np.random.default_rng(3), rate, 1.5, f0), rate)
    fundamental = peak_near(f, mag, f0)
    for ratio in MODE_RATIOS[1:]:
        assert peak_near(f, mag, f0 * ratio) / fundamental == pytest.approx(ratio, rel=0.005)


def test_wind_chimes_ring_on_a_pentatonic_set():
    rate, base = 8000, 523.25
    x = render("wind_chimes", rate=rate, seconds=6.0, base_hz=base, strikes_per_second=6.0, wind=0.0)
    f, mag = spectrum(x.mean(axis=1), rate, pad=1)
    sel = (f > 400) & (f < 1150)
    peaks, _ = signal.find_peaks(mag[sel], prominence=0.1 * mag[sel].max())
    semitones = 12 * np.log2(f[sel][peaks] / base)
    assert len(peaks) >= 3
    assert all(min(abs(s - p) for p in (0, 2, 4, 7, 9, 12)) < 0.2 for s in semitones)


def test_highway_vehicle_pitch_falls_as_it_passes():
    rate, speed = 8000, 30.0
    x = render("highway", rate=rate, seconds=8.0, bed=0.0, schedule=[(4.0, speed, 20.0, True, 1)]).mean(axis=1)
    # The truck's engine harmonics: compare the same harmonic well before and well after the closest point.
    before, after = x[dsp.frames(rate, 0.5) : dsp.frames(rate, 2.5)], x[dsp.frames(rate, 5.5) : dsp.frames(rate, 7.5)]
    fb, sb = spectrum(before, rate)
    fa, sa = spectrum(after, rate)
    band = (fb > 60) & (fb < 400)
    f_before = fb[band][np.argmax(sb[band])]
    f_after = peak_near(fa, sa, f_before * 0.85, 0.1)
    expected = dsp.doppler_ratio(speed, True) / dsp.doppler_ratio(speed, False)
    # Not quite head-on at these distances: a little less than the straight-line ratio.
    assert 1.0 + 0.75 * (expected - 1) < f_before / f_after < expected * 1.003


def test_wind_in_trees_leaves_rustle_with_the_gusts():
    rate = 16000
    x = render("wind_in_trees", rate=rate, seconds=12.0, gust_hz=0.25).mean(axis=1)
    leaves = envelope(x, rate, 3000, 7000, smooth_hz=1.0)[:: rate // 20]
    air = envelope(x, rate, 100, 600, smooth_hz=1.0)[:: rate // 20]
    assert np.corrcoef(leaves, air)[0, 1] > 0.6
    # Rustle is grains, not steady hiss: its 2 ms energy is spiky.
    fine = envelope(x, rate, 3000, 7000, smooth_hz=500)[:: rate // 500]
    assert np.percentile(fine, 99) / np.median(fine) > 2.5


def test_cat_purr_pulses_at_its_rate_through_alternating_breaths():
    rate = 4000
    x = render("cat_purring", rate=rate, seconds=12.0, pulse_hz=25.0).mean(axis=1)
    # Out-breath and in-breath purr at slightly different rates: the pulse peak falls between them.
    assert 24.0 <= envelope_peak_hz(x, rate, 60, 900, 15, 40) <= 28.0
    cycle = strongest_period(x, rate, 60, 900, 1.5, 3.5)
    assert cycle == pytest.approx(1.25 + 1.0 + 0.1, rel=0.12)


def test_whale_song_glides_inside_its_band():
    rate = 4000
    x = render("whale", rate=rate, seconds=20.0, sea=0.0).mean(axis=1)
    track, level = pitch_track(x, rate, 60, 1200, hop=0.05)
    voiced = level > 0.3 * level.max()
    pitches = track[voiced]
    assert np.percentile(pitches, 5) >= 75 and np.percentile(pitches, 95) <= 950
    # Units glide: within a voiced stretch the pitch moves by more than 15 %.
    runs, current = [], []
    for v, p in zip(voiced, track):
        if v:
            current.append(p)
        elif current:
            runs.append(current)
            current = []
    long_runs = [r for r in runs if len(r) >= 8]
    assert long_runs
    assert np.mean([max(r) / min(r) > 1.15 for r in long_runs]) > 0.5


def test_submarine_pings_at_its_interval_over_the_hum():
    rate = 8000
    x = render("submarine", rate=rate, seconds=16.0, ping_interval=(3.0, 4.0), creaks_per_minute=0.0).mean(axis=1)
    env = envelope(x, rate, 1400, 1500, smooth_hz=20)[:: rate // 100]
    peaks, _ = signal.find_peaks(env, height=0.5 * env.max(), distance=150)
    gaps = np.diff(peaks) / 100
    assert len(gaps) >= 3 and np.all((gaps > 2.9) & (gaps < 4.1))
    f, mag = spectrum(x, rate, pad=1)
    assert peak_near(f, mag, 1450, 0.1) == pytest.approx(1450, rel=0.005)
    assert peak_near(f, mag, 60, 0.2) == pytest.approx(60, rel=0.01)


def test_typewriter_bell_rings_once_a_line():
    rate, line = 16000, 24
    x = render("typewriter", rate=rate, seconds=24.0, line_chars=line, bell_at=6).mean(axis=1)
    bell = envelope(x, rate, 2600, 2700, smooth_hz=20)[:: rate // 100]
    rings, _ = signal.find_peaks(bell, height=0.5 * bell.max(), distance=200)
    strokes = envelope(x, rate, 1500, 7000, smooth_hz=200)[:: rate // 1000]
    hits, _ = signal.find_peaks(strokes, height=0.15 * strokes.max(), distance=60)
    assert len(rings) >= 2
    # Between two bells: one line of keys and spaces (the bell is 6 before the margin, the line ends on a word).
    for a, b in zip(rings[:-1], rings[1:]):
        between = np.sum((hits > a * 10) & (hits < b * 10))
        assert line - 8 <= between <= line + 8


def test_slide_projector_changes_at_its_interval():
    rate = 8000
    x = render("slide_projector", rate=rate, seconds=30.0, interval=(6.0, 8.0)).mean(axis=1)
    env = envelope(x, rate, 250, 3000, smooth_hz=10)[:: rate // 100]
    peaks, _ = signal.find_peaks(env, height=np.median(env) * 3, distance=300)
    gaps = np.diff(peaks) / 100
    assert len(gaps) >= 2 and np.all((gaps > 5.7) & (gaps < 8.3))


def test_carousel_waltz_is_in_three_and_in_tune():
    rate, bpm = 8000, 168.0
    x = render("carousel", rate=rate, seconds=12.0, bpm=bpm, people=0.0, ride=0.0).mean(axis=1)
    assert envelope_peak_hz(x, rate, 40, 150, 0.6, 3.0) == pytest.approx(bpm / 60 / 3, rel=0.05)
    f, mag = spectrum(x, rate, pad=2)
    sel = (f > 150) & (f < 1500)
    peaks, _ = signal.find_peaks(mag[sel], prominence=0.2 * mag[sel].max())
    cents = 1200 * np.log2(f[sel][peaks] / 440.0)
    assert len(peaks) >= 5
    assert np.all(np.abs((cents + 50) % 100 - 50) < 15)


# ---------------------------------------------------------------- layers for composites


@pytest.mark.parametrize("surface", ["umbrella", "tent", "metal"])
def test_rain_rings_the_surface_modes(surface):
    from generators.rain_on_surface import SURFACES

    rate, modes = 16000, SURFACES[surface]
    x = render("rain_on_surface", rate=rate, seconds=4.0, surface=surface, per_second=200.0).mean(axis=1)
    f, s = spectrum(dsp.lowpass(x, rate, 1200, order=4), rate, pad=1)
    s = signal.savgol_filter(s, 31, 2)
    # Damped fabric modes are broad (a tent's fundamental is ~30 Hz wide): the peak sits within a few per cent.
    for ratio in modes["ratios"][:3]:
        peak = peak_near(f, s, modes["f0"] * ratio, 0.06)
        assert peak == pytest.approx(modes["f0"] * ratio, rel=0.05)


def test_rain_taps_come_at_the_drop_rate():
    rate = 16000
    x = render("rain_on_surface", rate=rate, seconds=6.0, surface="glass", per_second=12.0, steadiness=1.0)
    env = envelope(x.mean(axis=1), rate, 2500, 7000, smooth_hz=200)
    peaks, _ = signal.find_peaks(env, height=0.02 * env.max(), distance=rate // 100)
    assert 12 * 6 * 0.6 < len(peaks) < 12 * 6 * 1.4


def test_wipers_sweep_twice_a_cycle():
    x = render("windshield_wipers", rate=8000, seconds=8.0, cycle=1.2).mean(axis=1)
    assert envelope_peak_hz(x, 8000, 300, 3000, 0.5, 5.0) == pytest.approx(2 / 1.2, rel=0.04)


@pytest.mark.parametrize(
    "name,params,lo,hi,period",
    [
        ("oar_strokes", {"stroke_seconds": 3.0}, 150, 3000, 3.0),
        ("boat_creaks", {"roll_seconds": 4.0, "clinks": 0.0, "taps": 0.0, "creak_chance": 1.0}, 120, 1200, 2.0),
    ],
)
def test_layer_events_keep_their_period(name, params, lo, hi, period):
    x = render(name, rate=8000, seconds=16.0, **params).mean(axis=1)
    assert strongest_period(x, 8000, lo, hi, period * 0.6, period * 1.6) == pytest.approx(period, rel=0.1)


def test_page_turns_come_at_their_interval():
    rate = 16000
    x = render("page_turns", rate=rate, seconds=20.0, interval=(4.0, 5.0), riffle_chance=0.0).mean(axis=1)
    env = envelope(x, rate, 1500, 6000, smooth_hz=5)[:: rate // 100]
    peaks, _ = signal.find_peaks(env, height=0.3 * env.max(), distance=200)
    gaps = np.diff(peaks) / 100
    assert len(gaps) >= 2 and np.all((gaps > 3.7) & (gaps < 5.3))


def test_supermarket_has_one_scanner_tone_per_lane():
    rate = 16000
    x = render(
        "supermarket", rate=rate, seconds=20.0, lanes=3, people=0.0, trolleys_per_minute=0.0, chimes_per_minute=0.0
    ).mean(axis=1)
    f, s = spectrum(x, rate, pad=1)
    sel = (f > 1700) & (f < 3300)
    peaks, _ = signal.find_peaks(s[sel], prominence=0.2 * s[sel].max(), distance=int(40 / (f[1] - f[0])))
    assert len(peaks) == 3


def test_keyboard_keys_press_and_release_at_typing_speed():
    rate = 16000
    x = render("keyboard_typing", rate=rate, seconds=12.0, strokes_per_second=6.0).mean(axis=1)
    env = envelope(x, rate, 1000, 7000, smooth_hz=300)[:: rate // 1000]
    presses, _ = signal.find_peaks(env, height=0.3 * env.max(), distance=45)
    light, _ = signal.find_peaks(env, height=0.03 * env.max(), distance=30)
    assert 3.5 < len(presses) / 12.0 < 6.5
    # Most presses are followed 60-120 ms later by the lighter release.
    released = [np.any((light > p + 50) & (light < p + 130)) for p in presses]
    assert np.mean(released) > 0.7


def test_centrifuge_holds_its_rotor_speed():
    rate, rotor = 8000, 70.0
    x = render(
        "lab_equipment",
        rate=rate,
        seconds=30.0,
        rotor_hz=rotor,
        run_seconds=(40.0, 40.0),
        hood=0.0,
        flask=0.0,
        beeps_per_minute=0.0,
    ).mean(axis=1)
    # Whatever the run's start, the rotor is at speed over the middle stretch.
    f, s = spectrum(x[dsp.frames(rate, 12) : dsp.frames(rate, 18)], rate)
    assert peak_near(f, s, 2 * rotor, 0.1) == pytest.approx(2 * rotor, rel=0.005)


def test_gong_partials_and_their_bloom():
    from generators.temple_gong import PARTIALS, strike

    rate, f0 = 8000, 98.0
    one = strike(np.random.default_rng(1), rate, 8.0, f0, 1.0)[:, 0]
    f, s = spectrum(one, rate)
    fundamental = peak_near(f, s, f0, 0.03)
    for ratio, *_ in PARTIALS[1:5]:
        assert peak_near(f, s, f0 * ratio, 0.03) / fundamental == pytest.approx(ratio, rel=0.015)

    # The upper partials swell in after the blow (the bloom) while the fundamental only decays.
    def brightness(a, b):
        piece = one[dsp.frames(rate, a) : dsp.frames(rate, b)]
        fp, sp = spectrum(piece, rate, pad=1)
        return np.sum(sp[(fp > 500) & (fp < 1500)] ** 2) / np.sum(sp[(fp > 60) & (fp < 130)] ** 2)

    assert brightness(0.4, 0.8) > 3 * brightness(0.0, 0.1)
