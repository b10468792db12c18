"""Rail-joint clacks: every axle of the car and its neighbours strikes each joint, a pattern repeating every rail length / speed, over wheel roar and body rumble."""

import numpy as np

from . import dsp

# Axle positions along the train relative to the listener (m): this car's two bogies, then the neighbours' nearest.
AXLES = np.array([-16.5, -14.0, -10.0, -7.5, 7.5, 10.0, 14.0, 16.5])


def clack(rng, rate, strength):
    """A wheel dropping over a joint: a knock through the bogie into the floor (modes 80-400 Hz) and a metal click."""
    base = rng.uniform(0.92, 1.08)
    freqs = base * np.array([85.0, 140.0, 230.0, 390.0])
    knock = dsp.modes(rate, 0.25, freqs, [0.12, 0.09, 0.07, 0.05], [1.0, 0.8, 0.5, 0.3], rng.uniform(0, 6.28, 4))
    knock = dsp.fade(knock, rate, 0.001, 0.03)
    thump = dsp.noise_burst(rng, rate, 0.12, 50, 900, t60=0.06, attack=0.001)
    click = dsp.noise_burst(rng, rate, 0.03, 800, 3500, t60=0.02)
    out = knock.copy()
    out[: len(thump)] += 4.0 * thump
    out[: len(click)] += 0.6 * click
    return strength * out


def joint_times(rng, rate, n, speed, rail_length, wander):
    """When the train's front passes each joint: joints every rail_length metres along the integrated speed."""
    v = speed * (1 + wander * dsp.smooth_noise(rng, n, rate, 0.03))
    position = np.cumsum(v) / rate + rng.uniform(0, rail_length)
    index = np.floor(position / rail_length)
    return v, np.flatnonzero(np.diff(index) > 0) + 1


def render(rng, rate, seconds, speed=24.0, rail_length=25.0, wander=0.02, clacks=1.0, roar=0.5, rattle=0.3):
    n = dsp.frames(rate, seconds)
    v, joints = joint_times(rng, rate, n, speed, rail_length, wander)
    track = np.zeros((n + dsp.frames(rate, 2.0), 2))
    pad = dsp.frames(rate, 1.0)
    # Joints met before the start still sound under the first second: run the pattern from a second earlier.
    pre = np.arange(joints[0] if len(joints) else n, -pad, -dsp.frames(rate, rail_length / speed))[1:]
    for j in np.concatenate([pre[::-1], joints]):
        vj = v[min(max(j, 0), n - 1)]
        for axle in AXLES:
            # Nearer axles are louder and drier; the far bogies come through the car body, duller.
            near = 1.0 / (1 + abs(axle) / 6)
            when = j + pad + dsp.frames(rate, (axle - AXLES[0]) / vj)
            side = np.sign(axle) * 0.25
            dsp.add_at(track, dsp.pan(clack(rng, rate, near * rng.uniform(0.75, 1.0)), side), when)
    track = track[pad : pad + n]
    # Wheels on rail: a steady roar, a little louder and brighter as the speed rises.
    roar_sig = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 200, 1400) * (v / speed) ** 2
    rumble = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6), rate, 120, order=4)
    # The car body sways and booms slowly.
    sway = 1 + 0.15 * dsp.smooth_noise(rng, n, rate, 0.2)
    bed = (0.2 * rumble + roar * 0.3 * roar_sig) * sway
    out = np.stack([bed, 0.8 * bed + 0.2 * dsp.delay(roar_sig, dsp.frames(rate, 0.013))], axis=-1)
    out += clacks * 2.0 * track
    # Fittings rattle when the joints shake the car.
    shake = dsp.lowpass(np.abs(track.mean(axis=1)), rate, 8)
    shake /= shake.max() + 1e-12
    rattles = dsp.thinned_times(rng, 0.2 + 0.8 * shake, rate, 12.0, end_margin=0.05)
    tick = np.zeros(n)
    for t0 in rattles:
        freqs = rng.uniform(1200, 2600) * np.array([1.0, 1.9, 3.1])
        dsp.add_at(
            tick,
            dsp.modes(rate, 0.02, freqs, [0.015, 0.01, 0.008], [1, 0.5, 0.3]),
            dsp.frames(rate, t0),
            rng.uniform(0.2, 1.0),
        )
    out += rattle * 0.08 * dsp.pan(tick, rng.uniform(-0.5, 0.5))
    out = dsp.reverb(rng, out, rate, 0.45, wet=0.2, damping_hz=2500)
    return dsp.finish(out, rate)
