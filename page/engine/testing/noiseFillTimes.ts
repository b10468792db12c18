import { createNoiseBuffer } from "../noiseBuffer";

export const NOISE_FILL_SAMPLE_RATE = 48000;

/** Median ms of seven `createNoiseBuffer` calls per colour at 48 kHz; printed, never asserted. */
export function noiseFillTimesMs(): Record<string, number> {
  const context = new OfflineAudioContext(1, 1, NOISE_FILL_SAMPLE_RATE);
  const times: Record<string, number> = {};
  for (const color of ["white", "pink", "brown"]) {
    const runs: number[] = [];
    for (let i = 0; i < 7; i++) {
      const start = performance.now();
      createNoiseBuffer(context, color);
      runs.push(performance.now() - start);
    }
    times[color] = runs.sort((a, b) => a - b)[3]!;
  }
  return times;
}
