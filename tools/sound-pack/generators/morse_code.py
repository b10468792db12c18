"""PARIS timing: a keyed 700 Hz carrier (dit = 1.2/WPM s, shaped edges) heard through a noisy, fading short-wave receiver."""

import numpy as np

from . import dsp

CODE = {
    "A": ".-",
    "B": "-...",
    "C": "-.-.",
    "D": "-..",
    "E": ".",
    "F": "..-.",
    "G": "--.",
    "H": "....",
    "I": "..",
    "J": ".---",
    "K": "-.-",
    "L": ".-..",
    "M": "--",
    "N": "-.",
    "O": "---",
    "P": ".--.",
    "Q": "--.-",
    "R": ".-.",
    "S": "...",
    "T": "-",
    "U": "..-",
    "V": "...-",
    "W": ".--",
    "X": "-..-",
    "Y": "-.--",
    "Z": "--..",
    "0": "-----",
    "1": ".----",
    "2": "..---",
    "3": "...--",
    "4": "....-",
    "5": ".....",
    "6": "-....",
    "7": "--...",
    "8": "---..",
    "9": "----.",
    ".": ".-.-.-",
    ",": "--..--",
    "?": "..--..",
    "/": "-..-.",
    "=": "-...-",
}

# Plain radio traffic, drawn in a seeded order so a loop never repeats one message pattern.
MESSAGES = [
    "CQ CQ CQ DE SV7ON SV7ON K",
    "UR RST 579 579 NAME ANNA QTH HARBOUR",
    "WX HR CLOUDY TEMP 12C WIND NW",
    "TNX FER CALL 73 ES GL",
    "QRZ? DE SV7ON",
    "RIG HR 50 WATTS ANT DIPOLE",
    "PSE QSL VIA BUREAU",
    "HW CPY? BK",
    "FB OM TNX QSO",
    "SEA STATE CALM VIS GOOD",
    "NIL HRD QRM HR",
    "QRS PSE QRS",
    "GM ES TNX FER RPT",
    "R R TU 73 SK",
]


def elements(text):
    """(on, units) pairs for the text: dots 1, dashes 3; gaps 1 within a letter, 3 between letters, 7 between words."""
    out = []
    for w, word in enumerate(text.upper().split()):
        if w:
            out.append((False, 7))
        for c, ch in enumerate(word):
            if ch not in CODE:
                raise ValueError(f"no Morse code for {ch!r}")
            if c:
                out.append((False, 3))
            for e, sym in enumerate(CODE[ch]):
                if e:
                    out.append((False, 1))
                out.append((True, 1 if sym == "." else 3))
    return out


def keying(rng, rate, n, start, text, wpm, jitter, edge):
    """The key envelope (0..1) for `text` from `start` s; stops before a word would run past the end."""
    dit = 1.2 / wpm
    env = np.zeros(n)
    t = start
    for word in text.split(" "):
        if not word:
            # A blank between messages: the operator hands over, waits, starts again.
            t += rng.uniform(0.8, 2.5)
            continue
        els = elements(word)
        length = sum(u for _, u in els) * dit * (1 + 3 * jitter)
        if t + length > n / rate - 0.3:
            return env, t
        for on, units in els:
            d = units * dit * max(0.5, 1 + jitter * rng.standard_normal())
            if on:
                a, b = dsp.frames(rate, t), dsp.frames(rate, t + d)
                # Shaped edges keep the key clicks out of the neighbouring channels (and out of the ear).
                env[a:b] = dsp.fade(np.ones(b - a), rate, edge)
            t += d
        t += 7 * dit
    return env, t


def render(rng, rate, seconds, wpm=18.0, tone_hz=700.0, text=None, jitter=0.04, noise=0.12, fading=0.35, edge=0.005):
    n = dsp.frames(rate, seconds)
    if text is None:
        order = rng.permutation(len(MESSAGES))
        text = "  ".join(MESSAGES[i] for i in np.concatenate([order, order]))
    env, _ = keying(rng, rate, n, 0.4, text, wpm, jitter, edge)
    # The operator's carrier drifts a few hertz, and the ionosphere fades it slowly.
    freq = tone_hz + 2.0 * dsp.smooth_noise(rng, n, rate, 0.05)
    carrier = np.sin(2 * np.pi * np.cumsum(freq) / rate)
    qsb = 1 - fading * (0.5 + 0.5 * np.tanh(dsp.smooth_noise(rng, n, rate, 0.12)))
    hiss = dsp.bandpass(rng.standard_normal(n), rate, 300, 2700, order=4)
    hiss /= hiss.std() + 1e-12
    hiss *= 1 + 0.3 * dsp.smooth_noise(rng, n, rate, 0.3).clip(-2, 2) / 2
    # Distant lightning: rare static crashes.
    crashes = np.zeros(n)
    for t0 in dsp.poisson_times(rng, 0.08, 0, seconds - 0.5):
        dsp.add_at(
            crashes, dsp.noise_burst(rng, rate, 0.25, 300, 2700, t60=0.2), dsp.frames(rate, t0), rng.uniform(1, 3)
        )
    mono = env * carrier * qsb + noise * (hiss + crashes)
    return dsp.finish(dsp.widen(rng, mono, rate, 0.15), rate)
