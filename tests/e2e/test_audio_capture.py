import subprocess

from harness.audio import Recording
from harness.pulse import play_file


def test_null_sink_records_a_played_tone(pulse, record, tmp_path):
    tone = str(tmp_path / "tone.wav")
    subprocess.run(
        ["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "1.0", "sine", "440", "vol", "0.5"],
        check=True,
    )
    with record() as rec:
        play_file(pulse, tone)
    recording = Recording.load(rec.path)

    start, end = recording.active_span(threshold=0.05)
    assert abs((end - start) - 1.0) < 0.05
    body = recording.trim(start + 0.1, end - 0.1)
    assert abs(body.dominant_frequency(0) - 440) < 2
    assert abs(body.dominant_frequency(1) - 440) < 2
    assert abs(body.peak() - 0.5) < 0.02
    assert abs(body.rms(0) - 0.5 / 2**0.5) < 0.02
    assert abs(body.tone_level(440) - 0.5) < 0.03
    assert body.tone_level(1000) < 0.01
