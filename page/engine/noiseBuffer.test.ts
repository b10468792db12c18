import { afterEach, describe, expect, it, vi } from "vitest";
import { createNoiseBuffer } from "./noiseBuffer";
import { asContext, FakeAudioContext } from "./testing/fakeAudioGraph";

const PINK_FIRST_GAIN = 0.11 * (0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898 + 0.5362);

function contextAt(sampleRate: number) {
  const context = new FakeAudioContext();
  context.sampleRate = sampleRate;
  return asContext(context);
}

/** Replays uniform values in order, so the first white samples are known. */
function replayRandom(...uniforms: number[]) {
  let i = 0;
  vi.spyOn(Math, "random").mockImplementation(() => uniforms[i++ % uniforms.length]!);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("createNoiseBuffer", () => {
  it.each([
    [48000, "white", 480000],
    [48000, "pink", 480000],
    [48000, "brown", 480000],
    [44100, "brown", 441000],
  ])("at %s Hz makes %s noise of %s frames on one channel", (rate, color, frames) => {
    const buffer = createNoiseBuffer(contextAt(rate), color);
    expect([buffer.numberOfChannels, buffer.length, buffer.sampleRate]).toEqual([1, frames, rate]);
  });

  it("keeps at least one frame", () => {
    expect(createNoiseBuffer(contextAt(48000), "white", 0).length).toBe(1);
  });

  it("starts each colour from its formula for a known random sequence", () => {
    const first = (color: string) => {
      replayRandom(0.9, 0.25, 0.6);
      return createNoiseBuffer(contextAt(100), color, 1).getChannelData(0)[0]!;
    };
    const w = 2 * 0.9 - 1;
    expect(first("white")).toBeCloseTo(w, 6);
    expect(first("brown")).toBeCloseTo((3.5 * 0.02 * w) / 1.02, 7);
    expect(first("pink")).toBeCloseTo(PINK_FIRST_GAIN * w, 7);
  });

  it("carries the pink filter's last term over from the previous frame", () => {
    replayRandom(1, 0.5);
    const [first, second] = createNoiseBuffer(contextAt(100), "pink", 1).getChannelData(0);
    // w = 1 then 0: only the decayed terms and the delayed b6 remain.
    const decayed =
      0.99886 * 0.0555179 +
      0.99332 * 0.0750759 +
      0.969 * 0.153852 +
      0.8665 * 0.3104856 +
      0.55 * 0.5329522 +
      0.7616 * 0.016898;
    expect(first).toBeCloseTo(PINK_FIRST_GAIN, 6);
    expect(second).toBeCloseTo(0.11 * (decayed + 0.115926), 6);
  });

  it.each([["pink"], ["grey"], [""], [undefined]])("makes pink noise for the colour %j", (color) => {
    replayRandom(0.75);
    const sample = createNoiseBuffer(contextAt(100), color as string, 1).getChannelData(0)[0]!;
    expect(sample).toBeCloseTo(PINK_FIRST_GAIN * 0.5, 7);
  });

  it("keeps white samples in [-1, 1) and makes a different buffer each time", () => {
    const a = createNoiseBuffer(contextAt(8000), "white", 1).getChannelData(0);
    const b = createNoiseBuffer(contextAt(8000), "white", 1).getChannelData(0);
    expect(Math.min(...a)).toBeGreaterThanOrEqual(-1);
    expect(Math.max(...a)).toBeLessThan(1);
    expect(a).not.toEqual(b);
  });
});
