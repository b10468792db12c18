"""Notes layers: the score notation, the MIDI file written for FluidSynth, FluidSynth
rendering a tiny SoundFont made here, and the recipe checks of a notes layer."""

import copy
import os
import struct
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sound-pack"))

import recipes  # noqa: E402
import soundfont  # noqa: E402

RATE = 44100


def read_midi(data):
    """(ticks per beat, [(absolute tick, status, data bytes)]) of a format-0 file, meta events as status 0xFF."""
    assert data[:4] == b"MThd" and struct.unpack(">IHHH", data[4:14])[:3] == (6, 0, 1)
    division = struct.unpack(">H", data[12:14])[0]
    assert data[14:18] == b"MTrk"
    length = struct.unpack(">I", data[18:22])[0]
    track, at, tick, events = data[22:], 0, 0, []
    assert len(track) == length
    while at < len(track):
        delta = 0
        while True:
            byte = track[at]
            at += 1
            delta = (delta << 7) | (byte & 0x7F)
            if byte < 0x80:
                break
        tick += delta
        status = track[at]
        if status == 0xFF:
            kind, size = track[at + 1], track[at + 2]
            events.append((tick, 0xFF, bytes([kind]) + track[at + 3 : at + 3 + size]))
            at += 3 + size
        else:
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            events.append((tick, status, track[at + 1 : at + 1 + size]))
            at += 1 + size
    assert events[-1][1:] == (0xFF, b"\x2f"), "the track ends with End of Track"
    return division, events


@pytest.mark.parametrize(
    "bank, program, channel, bank_select",
    [(0, 19, 0, True), (3, 52, 0, True), (128, 0, 9, False)],
)
def test_midi_file_holds_the_notes_on_the_right_channel(bank, program, channel, bank_select):
    notes = [(0.0, 60, 0.5, 90), (0.5, 64, 0.25, 70), (0.5, 60, 1.0, 50)]
    division, events = read_midi(soundfont.midi_bytes(notes, program, bank, reverb_send=40, end_seconds=3.0))
    ticks_per_second = division * 1_000_000 // int.from_bytes(events[0][2][1:], "big")
    assert events[0][1:] == (0xFF, b"\x51\x07\xa1\x20")
    voice = [(t, s & 0xF0, s & 0x0F, d) for t, s, d in events if s != 0xFF]
    assert {c for _, _, c, _ in voice} == {channel}
    assert (0, 0xC0, channel, bytes([program])) in voice
    assert ((0, 0xB0, channel, bytes([0, bank])) in voice) == bank_select
    assert (0, 0xB0, channel, bytes([91, 40])) in voice
    ons = sorted((t / ticks_per_second, d[0], d[1]) for t, k, _, d in voice if k == 0x90)
    offs = sorted((t / ticks_per_second, d[0]) for t, k, _, d in voice if k == 0x80)
    assert ons == [(0.0, 60, 90), (0.5, 60, 50), (0.5, 64, 70)]
    assert offs == [(0.5, 60), (0.75, 64), (1.5, 60)]
    # The first C ends where the second begins: its note-off must come first or FluidSynth cuts the new one.
    order = [(t, k) for t, k, _, d in voice if d[:1] == b"\x3c" and k in (0x80, 0x90)]
    assert order == [
        (0, 0x90),
        (ticks_per_second // 2, 0x80),
        (ticks_per_second // 2, 0x90),
        (ticks_per_second * 3 // 2, 0x80),
    ]
    assert events[-1][0] == 3 * ticks_per_second


@pytest.mark.parametrize(
    "score, bpm, meter, expected",
    [
        ("C4 D4 r E4", 60, None, [(0, 60, 1, 80), (1, 62, 1, 80), (3, 64, 1, 80)]),
        (
            "A4+C#5/2@100 Bb3/0.5 | 57",
            120,
            None,
            [(0, 69, 1, 100), (0, 73, 1, 100), (1, 58, 0.25, 100), (1.25, 57, 0.25, 100)],
        ),
        ("F2/1@70 A3+C4/1@50 r/1 | C-1/3", 60, 3, [(0, 41, 1, 70), (1, 57, 1, 50), (1, 60, 1, 50), (3, 0, 3, 50)]),
    ],
)
def test_score_notation(score, bpm, meter, expected):
    notes, _ = soundfont.parse_score(score, bpm, meter=meter)
    assert [(round(t, 6), p, round(d, 6), v) for t, p, d, v in notes] == expected


@pytest.mark.parametrize(
    "score, problem",
    [
        ("C4/2 D4/2 | E4", "holds 4 beats, not 3"),
        ("C4 D4", "the last bar holds 2"),
        ("H4", "not a note name"),
        ("C4@200", "velocity"),
        ("A9/3", "outside MIDI"),
    ],
)
def test_score_faults_are_named(score, problem):
    with pytest.raises(soundfont.ScoreError, match=problem):
        soundfont.parse_score(score, 60, meter=3)


def test_repeats_in_the_music_are_found():
    phrase = "C4 E4 G4 | D4 F4 A4 | E4 G4 B4 | F4 A4 C5 |"
    once, _ = soundfont.parse_score(phrase + " G4 B4 D5 | A4 C5 E5 | B4 D5 F5 | C5 E5 G5 |", 60)
    twice, _ = soundfont.parse_score(phrase * 2, 60)
    assert soundfont.repeat_free_seconds([once], 24.0) == 24.0
    assert soundfont.repeat_free_seconds([twice], 24.0) == 12.0
    # The same tune over a different bass is no repeat.
    bass, _ = soundfont.parse_score("C3/12 F3/12", 60)
    assert soundfont.repeat_free_seconds([twice, bass], 24.0) == 24.0


def test_fold_wraps_what_sounds_past_the_end():
    x = np.arange(10.0)[:, None]
    assert soundfont.fold(x, 4)[:, 0].tolist() == [0 + 4 + 8, 1 + 5 + 9, 2 + 6, 3 + 7]


def tiny_soundfont(path, period=100):
    """A one-preset SF2: a looped sine of `period` samples at 44.1 kHz (441 Hz) as MIDI note 69."""

    def chunk(tag, data):
        return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    def listed(tag, *chunks):
        return chunk(b"LIST", tag + b"".join(chunks))

    frames = 50 * period
    sine = np.round(12000 * np.sin(2 * np.pi * np.arange(frames) / period)).astype("<i2")
    smpl = sine.tobytes() + bytes(2 * 46)
    name = lambda text: text.encode().ljust(20, b"\0")  # noqa: E731
    pdta = [
        chunk(
            b"phdr",
            name("tone")
            + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0)
            + name("EOP")
            + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0),
        ),
        chunk(b"pbag", struct.pack("<HHHH", 0, 0, 1, 0)),
        chunk(b"pmod", bytes(10)),
        chunk(b"pgen", struct.pack("<HH", 41, 0) + bytes(4)),
        chunk(b"inst", name("tone") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 1)),
        chunk(b"ibag", struct.pack("<HHHH", 0, 0, 2, 0)),
        chunk(b"imod", bytes(10)),
        chunk(b"igen", struct.pack("<HH", 54, 1) + struct.pack("<HH", 53, 0) + bytes(4)),
        chunk(
            b"shdr",
            name("sine")
            + struct.pack("<IIIIIBbHH", 0, frames, 10 * period, 40 * period, RATE, 69, 0, 0, 1)
            + name("EOS")
            + bytes(26),
        ),
    ]
    info = listed(
        b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)), chunk(b"isng", b"EMU8000\0"), chunk(b"INAM", b"tone\0\0")
    )
    body = b"sfbk" + info + listed(b"sdta", chunk(b"smpl", smpl)) + listed(b"pdta", *pdta)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return path


@pytest.fixture(scope="module")
def sf2(tmp_path_factory):
    return tiny_soundfont(str(tmp_path_factory.mktemp("sf") / "tone.sf2"))


@pytest.mark.parametrize("pitch, hz", [(69, 441.0), (81, 882.0), (57, 220.5)])
def test_a_rendered_note_sounds_at_its_pitch(sf2, pitch, hz):
    x = soundfont.render(sf2, [(0.2, pitch, 1.0, 100)], RATE, 0, tail_seconds=0.5)
    assert len(x) == round(1.7 * RATE)
    before, during, after = x[: int(0.15 * RATE)], x[int(0.4 * RATE) : int(1.1 * RATE)], x[int(1.4 * RATE) :]
    assert np.abs(during).max() > 0.05
    assert np.abs(before).max() < 1e-4 and np.abs(after).max() < 1e-3
    spectrum = np.abs(np.fft.rfft(during.mean(axis=1) * np.hanning(len(during))))
    peak = np.fft.rfftfreq(len(during), 1 / RATE)[spectrum.argmax()]
    assert abs(peak - hz) < hz * 0.01


def test_rendering_is_the_same_every_time(sf2):
    notes = [(0.0, 60, 0.6, 90), (0.3, 67, 0.6, 70), (0.5, 72, 0.4, 60)]
    first = soundfont.render(sf2, notes, RATE, 0, reverb=0.6, room=0.8)
    second = soundfont.render(sf2, notes, RATE, 0, reverb=0.6, room=0.8)
    assert first.tobytes() == second.tobytes()
    dry = soundfont.render(sf2, notes, RATE, 0)
    # The reverb is on only when asked for: its tail rings on after the dry render has stopped.
    assert np.abs(first[int(1.5 * RATE) :]).max() > 10 * np.abs(dry[int(1.5 * RATE) :]).max()


NOTES_RECIPE = {
    "path": "places/carousel.mp3",
    "kind": "composite",
    "loop_seconds": 12.0,
    "licence": "MIT",
    "credits": ["someone"],
    "notes": "what was done",
    "sources": {
        "gm": {
            "package": "fluid-soundfont-gm",
            "version": "1",
            "file": "usr/share/sounds/sf2/x.sf2",
            "sha256": "a" * 64,
            "licence": "MIT",
            "authors": ["A"],
        },
        "ogg": {
            "package": "p",
            "version": "1",
            "file": "x.ogg",
            "sha256": "b" * 64,
            "licence": "CC0-1.0",
            "authors": ["B"],
        },
    },
    "layer": [
        {"type": "notes", "source": "gm", "program": 82, "bpm": 60.0, "meter": 3, "score": "C4 D4 E4 | F4/3 |"},
        {"type": "bed", "source": "ogg"},
    ],
}


def notes_broken(change):
    recipe = copy.deepcopy(NOTES_RECIPE)
    change(recipe["layer"][0])
    return recipe


@pytest.mark.parametrize(
    "change, problem",
    [
        (lambda layer: layer.update(source="ogg"), "is not a SoundFont"),
        (lambda layer: layer.update(source="nope"), "unknown source 'nope'"),
        (lambda layer: layer.pop("program"), "program (0-127) is required"),
        (lambda layer: layer.update(bank=129), "bank is 0-127, or 128"),
        (lambda layer: layer.pop("bpm"), "bpm is required"),
        (lambda layer: layer.update(score="C4 D4 | E4"), "score: a bar ending"),
        (lambda layer: layer.update(score="r/3 | r/3 | r/3 | r/3 | C4/3 |"), "starts after the loop ends"),
        (lambda layer: layer.update(offset=9.0), "starts after the loop ends"),
        (lambda layer: layer.update(reverb=2), "reverb must be a number from 0 to 1"),
        (lambda layer: layer.update(velocity=0), "velocity must be an integer"),
    ],
)
def test_the_validator_names_each_notes_fault(change, problem):
    assert recipes.validate(NOTES_RECIPE, "places/carousel.mp3") == []
    found = recipes.validate(notes_broken(change), "places/carousel.mp3")
    assert any(problem in p for p in found), found
    assert recipes.source_licences(NOTES_RECIPE) == {"MIT", "CC0-1.0"}


def test_the_mit_notice_keeps_the_copyright_and_the_whole_permission_text():
    import pack_docs

    copyright_file = "Intro.\n\nUpstream Author:\n\n    F. W.\n\nLicense:\n\n Permission is hereby granted\n OTHER DEALINGS IN THE SOFTWARE.\n\nPackaging: GPL\n"
    text = pack_docs.excerpt(copyright_file, *pack_docs.LICENCE_INFO["MIT"][2]["lines"])
    assert text.startswith("Upstream Author:") and "F. W." in text and "Permission is hereby granted" in text
    assert text.endswith("OTHER DEALINGS IN THE SOFTWARE.\n") and "Packaging" not in text
