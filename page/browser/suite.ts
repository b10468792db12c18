// Measures real audio rendered by the engine in the browser. Each case
// returns a one-line summary of what it measured, or throws.

import { soundCatalogue } from "../catalogue/soundCatalogue";
import { loadAudioBuffer } from "../engine/sampleLoader";
import type { SourceSpec } from "../engine/types";
import { gainCurve, peakFrequencyHz, rms, spectralSlopeDbPerOctave } from "./measure";
import { atRenderTime, renderEngine, SAMPLE_RATE, sound } from "./offlineEngine";

export const MP3_FIXTURE = {
  url: "/__fixtures__/tone-750hz.mp3",
  frequencyHz: 750,
  seconds: 0.4,
  amplitude: 0.5,
};

interface Case {
  name: string;
  run: () => Promise<string>;
}

const fmt = (value: number, digits = 4) => Number(value.toPrecision(digits)).toString();

function expectWithin(label: string, value: number, target: number, tolerance: number): string {
  if (!(Math.abs(value - target) <= tolerance)) {
    throw new Error(`${label} = ${fmt(value, 6)}, expected ${target} ± ${tolerance}`);
  }
  return `${label} ${fmt(value)} (${fmt(target)} ± ${tolerance})`;
}

const carrier: SourceSpec = { kind: "oscillator", waveform: "sine", frequencyHz: 1000 };

/** Renders one sound alone through the engine at full volume. */
function renderAlone(source: SourceSpec | string, seconds: number): Promise<Float32Array> {
  const sounds = typeof source === "string" ? soundCatalogue : [sound("s", source)];
  const id = typeof source === "string" ? source : "s";
  return renderEngine(sounds, seconds, async ({ engine }) => {
    await engine.addTrack(id, { volume: 1 });
  });
}

/** Replays a known uniform sequence in place of the platform's generator. */
async function withKnownRandom<T>(uniforms: number[], body: () => Promise<T>): Promise<T> {
  const original = Math.random;
  let i = 0;
  Math.random = () => uniforms[i++ % uniforms.length]!;
  try {
    return await body();
  } finally {
    Math.random = original;
  }
}

const PINK_FIRST_GAIN = 0.11 * (0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898 + 0.5362);

const noiseCases = [
  // Targets are the generators' exact long-run levels; tolerances are about five
  // standard deviations of a ten-second estimate.
  { id: "noise_white", rms: 0.577, rmsTolerance: 0.005, band: [100, 12800], slope: 0, slopeTolerance: 0.5 },
  { id: "noise_pink", rms: 0.194, rmsTolerance: 0.01, band: [100, 6400], slope: -3, slopeTolerance: 0.5 },
  { id: "noise_brown", rms: 0.201, rmsTolerance: 0.008, band: [800, 6400], slope: -6, slopeTolerance: 0.5 },
] as const;

const firstSampleCases: [string, (w: number) => number][] = [
  ["noise_white", (w) => w],
  ["noise_brown", (w) => (3.5 * 0.02 * w) / 1.02],
  ["noise_pink", (w) => PINK_FIRST_GAIN * w],
];

export const cases: Case[] = [
  {
    name: "tone_432 has its spectral peak at 432 Hz",
    async run() {
      const out = await renderAlone("tone_432", 1);
      return [
        expectWithin("peak Hz", peakFrequencyHz(out, SAMPLE_RATE), 432, 0.5),
        expectWithin("rms", rms(out), Math.SQRT1_2, 0.01),
      ].join(", ");
    },
  },

  ...(
    [
      [0.4, 0.6, 1, "swings the level between 0.6 and 1 of the plain signal"],
      [2, 0, 1, "counts as depth 1: the level dips to silence"],
      [-1, 1, 1, "counts as depth 0: the level stays unchanged"],
    ] as const
  ).map(([depth, low, high, outcome]): Case => ({
    name: `a tremolo of depth ${depth} ${outcome}`,
    async run() {
      const reference = await renderAlone(carrier, 1);
      const modulated = await renderAlone({ ...carrier, tremolo: { rateHz: 2, depth } }, 1);
      const gains = gainCurve(modulated, reference).map((p) => p.gain);
      return [
        expectWithin("lowest", Math.min(...gains), low, 0.01),
        expectWithin("highest", Math.max(...gains), high, 0.002),
      ].join(", ");
    },
  })),

  {
    name: "a tremolo rate of 0 runs the LFO at 0.001 Hz",
    async run() {
      const seconds = 2;
      const reference = await renderAlone(carrier, seconds);
      const modulated = await renderAlone({ ...carrier, tremolo: { rateHz: 0, depth: 1 } }, seconds);
      // Depth 1 gives a gain of 0.5 + 0.5·sin(2π·rate·t): its slope at the start is π·rate per second.
      const curve = gainCurve(modulated, reference).map(({ index, gain }) => [index / SAMPLE_RATE, gain] as const);
      const meanT = curve.reduce((s, [t]) => s + t, 0) / curve.length;
      const meanG = curve.reduce((s, [, g]) => s + g, 0) / curve.length;
      const slope =
        curve.reduce((s, [t, g]) => s + (t - meanT) * (g - meanG), 0) /
        curve.reduce((s, [t]) => s + (t - meanT) ** 2, 0);
      const rateHz = slope / Math.PI;
      return [
        expectWithin("LFO Hz", rateHz, 0.001, 0.0001),
        expectWithin("gain at start", curve[0]![1], 0.5, 0.001),
      ].join(", ");
    },
  },

  ...noiseCases.map((c): Case => ({
    name: `${c.id} has RMS ≈ ${c.rms} and a slope of ${c.slope} dB per octave over ${c.band[0]}–${c.band[1]} Hz`,
    async run() {
      const out = await renderAlone(c.id, 10);
      const slope = spectralSlopeDbPerOctave(out, SAMPLE_RATE, c.band[0], c.band[1]);
      return [
        expectWithin("rms", rms(out), c.rms, c.rmsTolerance),
        expectWithin("dB/octave", slope, c.slope, c.slopeTolerance),
      ].join(", ");
    },
  })),

  {
    name: "the first noise samples follow the generators' formulas for a known random sequence",
    async run() {
      const uniforms = [0.8125, 0.1, 0.55];
      const results: string[] = [];
      for (const [id, formula] of firstSampleCases) {
        const out = await withKnownRandom(uniforms, () => renderAlone(id, 0.01));
        results.push(expectWithin(`${id} first`, out[0]!, formula(2 * uniforms[0]! - 1), 1e-6));
      }
      return results.join(", ");
    },
  },

  ...(["track", "master"] as const).map((level): Case => ({
    name: `a ${level} volume change is 63 % of the way after 15 ms`,
    async run() {
      const seconds = 0.3;
      const reference = await renderAlone(carrier, seconds);
      let changedAt = 0;
      const initialMaster = level === "master" ? 0 : 1;
      const ramped = await renderEngine(
        [sound("s", carrier)],
        seconds,
        async ({ engine, context }) => {
          const { trackId } = await engine.addTrack("s", { volume: level === "track" ? 0 : 1 });
          void atRenderTime(context, 0.1, () => {
            changedAt = context.currentTime;
            if (level === "track") engine.setTrackVolume(trackId, 1);
            else engine.setGlobalVolume(1);
          });
        },
        initialMaster,
      );
      const curve = gainCurve(ramped, reference).filter(({ index }) => index / SAMPLE_RATE >= changedAt);
      const expected = (t: number) => 1 - Math.exp(-(t - changedAt) / 0.015);
      let worst = 0;
      for (const { index, gain } of curve) worst = Math.max(worst, Math.abs(gain - expected(index / SAMPLE_RATE)));
      const at15 = curve.reduce((best, p) =>
        Math.abs(p.index / SAMPLE_RATE - changedAt - 0.015) < Math.abs(best.index / SAMPLE_RATE - changedAt - 0.015)
          ? p
          : best,
      );
      const t15 = at15.index / SAMPLE_RATE - changedAt;
      return [
        expectWithin("largest deviation from 1 − e^(−t/15 ms)", worst, 0, 0.005),
        `${fmt(at15.gain * 100, 3)} % at ${fmt(t15 * 1000, 3)} ms`,
        expectWithin(
          "before the change",
          Math.max(
            ...gainCurve(ramped, reference)
              .filter((p) => p.index / SAMPLE_RATE < changedAt)
              .map((p) => Math.abs(p.gain)),
          ),
          0,
          1e-6,
        ),
      ].join(", ");
    },
  })),

  {
    name: "a mix part with gain 1.5 is boosted by 1.5",
    async run() {
      const plain = await renderAlone(carrier, 0.5);
      const boosted = await renderAlone({ kind: "mix", parts: [{ gain: 1.5, source: carrier }] }, 0.5);
      const gains = gainCurve(boosted, plain).map((p) => p.gain);
      return [
        expectWithin("rms ratio", rms(boosted) / rms(plain), 1.5, 0.001),
        expectWithin("largest sample", Math.max(...boosted), 1.5, 0.01),
        expectWithin("sample ratio spread", Math.max(...gains) - Math.min(...gains), 0, 1e-4),
      ].join(", ");
    },
  },

  {
    name: "a decoded MP3 recording loops",
    async run() {
      const fixture = MP3_FIXTURE;
      let duration = 0;
      const out = await renderEngine(
        [sound("rec", { kind: "file", path: fixture.url })],
        1.5,
        async ({ engine, context }) => {
          await engine.addTrack("rec", { volume: 1 });
          duration = (await loadAudioBuffer(context, fixture.url)).duration;
        },
      );
      const summary = [expectWithin("decoded seconds", duration, fixture.seconds, 0.06)];
      // The middle of each pass through the file, well clear of the seams.
      for (let pass = 0; (pass + 1) * duration < 1.5; pass++) {
        const from = Math.round((pass * duration + 0.1) * SAMPLE_RATE);
        const to = Math.round(((pass + 1) * duration - 0.1) * SAMPLE_RATE);
        const part = out.subarray(from, to);
        summary.push(expectWithin(`pass ${pass + 1} rms`, rms(part), fixture.amplitude * Math.SQRT1_2, 0.03));
        summary.push(
          expectWithin(`pass ${pass + 1} peak Hz`, peakFrequencyHz(part, SAMPLE_RATE, 4096), fixture.frequencyHz, 6),
        );
      }
      if (summary.length < 7) throw new Error(`only ${(summary.length - 1) / 2} passes rendered`);
      return summary.join(", ");
    },
  },
];
