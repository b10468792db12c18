import { afterEach, describe, expect, it, vi } from "vitest";
import { connectLfo } from "./lfo";
import { buildSourceGraph } from "./sourceGraph";
import {
  asContext,
  describe as describeNode,
  FakeAudioContext,
  FakeBiquad,
  FakeGain,
  FakeOscillator,
} from "./testing/fakeAudioGraph";
import { audioBytes, freshSoundPath, installFakeFetch, status } from "./testing/fakeFetch";
import { applyTremolo } from "./tremolo";
import type { SourceGraph, SourceSpec } from "./types";

afterEach(() => {
  vi.unstubAllGlobals();
});

function lists(graph: SourceGraph) {
  return { sources: graph.sources.map(describeNode), nodes: graph.nodes.map(describeNode) };
}

/** Labels of the nodes and parameters reached from `node` by following first connections. */
function chainFrom(node: unknown): string[] {
  const chain: string[] = [];
  let current = node as { connections?: unknown[] } | undefined;
  while (current?.connections?.length) {
    const next = current.connections[0] as { name?: string; owner?: unknown; connections?: unknown[] };
    chain.push(next.name ? `${describeNode(next.owner)}.${next.name}` : describeNode(next));
    current = next;
  }
  return chain;
}

describe("buildSourceGraph lists its nodes", () => {
  const sweep = { type: "bandpass", baseHz: 800, q: 2, rateHz: 0.1, depthHz: 300 } as const;
  const cases: [string, SourceSpec, { sources: string[]; nodes: string[] }][] = [
    [
      "a plain oscillator",
      { kind: "oscillator", waveform: "sine", frequencyHz: 432 },
      { sources: ["oscillator sine 432"], nodes: [] },
    ],
    [
      "an oscillator with tremolo",
      { kind: "oscillator", waveform: "triangle", frequencyHz: 220, tremolo: { rateHz: 3, depth: 0.4 } },
      { sources: ["oscillator triangle 220", "oscillator sine 3"], nodes: ["gain 0.8", "gain 0.2"] },
    ],
    ["plain noise", { kind: "noise", color: "white" }, { sources: ["bufferSource loop"], nodes: [] }],
    [
      "noise with every stage",
      {
        kind: "noise",
        color: "pink",
        filters: [
          { type: "highpass", frequencyHz: 60 },
          { type: "peaking", frequencyHz: 1000, q: 0.7 },
        ],
        lfoFilter: sweep,
        tremolo: { rateHz: 0.5, depth: 1 },
      },
      {
        sources: ["bufferSource loop", "oscillator sine 0.1", "oscillator sine 0.5"],
        nodes: [
          "biquad highpass 60 Q1",
          "biquad peaking 1000 Q0.7",
          "biquad bandpass 800 Q2",
          "gain 300",
          "gain 0.5",
          "gain 0.5",
        ],
      },
    ],
    ["an empty mix", { kind: "mix", parts: [] }, { sources: [], nodes: ["gain 1"] }],
    [
      "a nested mix",
      {
        kind: "mix",
        parts: [
          {
            gain: 1.5,
            source: { kind: "oscillator", waveform: "square", frequencyHz: 110, tremolo: { rateHz: 2, depth: 0.5 } },
          },
          { gain: 0.5, source: { kind: "mix", parts: [{ gain: 0.25, source: { kind: "noise", color: "brown" } }] } },
        ],
      },
      {
        sources: ["oscillator square 110", "oscillator sine 2", "bufferSource loop"],
        nodes: ["gain 1", "gain 1.5", "gain 0.75", "gain 0.25", "gain 0.5", "gain 1", "gain 0.25"],
      },
    ],
  ];

  it.each(cases)("for %s", async (_, recipe, expected) => {
    const graph = await buildSourceGraph(asContext(new FakeAudioContext()), recipe);
    expect(lists(graph)).toEqual(expected);
  });

  it("for a recording: one looping buffer source holding the decoded sample", async () => {
    const path = freshSoundPath();
    installFakeFetch(() => audioBytes(1, 2, 3, 4));
    const graph = await buildSourceGraph(asContext(new FakeAudioContext()), { kind: "file", path });
    expect(lists(graph)).toEqual({ sources: ["bufferSource loop"], nodes: [] });
    expect(graph.output).toBe(graph.sources[0]);
    expect((graph.output as unknown as { buffer: { length: number } }).buffer.length).toBe(4);
  });
});

describe("buildSourceGraph wiring", () => {
  it("chains noise → fixed filters → swept filter → tremolo, with each LFO on its parameter", async () => {
    const graph = await buildSourceGraph(asContext(new FakeAudioContext()), {
      kind: "noise",
      color: "brown",
      filters: [{ type: "lowpass", frequencyHz: 2000 }],
      lfoFilter: { type: "lowpass", baseHz: 500, rateHz: 0.25, depthHz: 100 },
      tremolo: { rateHz: 4, depth: 0.6 },
    });
    const [noise, sweepLfo, tremoloLfo] = graph.sources;
    expect(chainFrom(noise)).toEqual(["biquad lowpass 2000 Q1", "biquad lowpass 500 Q1", "gain 0.7"]);
    expect(graph.output).toBe(graph.nodes[3]);
    expect(chainFrom(sweepLfo)).toEqual(["gain 100", "biquad lowpass 500 Q1.frequency"]);
    expect(chainFrom(tremoloLfo)).toEqual(["gain 0.3", "gain 0.7.gain"]);
    expect(graph.sources.map((s) => (s as unknown as FakeOscillator).startedAt)).toEqual([null, null, null]);
  });

  it("feeds each mix part through its own unclamped gain into the sum", async () => {
    const graph = await buildSourceGraph(asContext(new FakeAudioContext()), {
      kind: "mix",
      parts: [{ gain: 1.5, source: { kind: "oscillator", waveform: "sine", frequencyHz: 300 } }],
    });
    expect(chainFrom(graph.sources[0])).toEqual(["gain 1.5", "gain 1"]);
    expect(graph.output).toBe(graph.nodes[0]);
  });

  it.each([
    ["detune and Q when they are numbers", 25, 4, 25, 4],
    ["the defaults otherwise", undefined, undefined, 0, 1],
  ])("sets %s", async (_, detuneCents, q, expectedDetune, expectedQ) => {
    const context = asContext(new FakeAudioContext());
    const tone = await buildSourceGraph(context, {
      kind: "oscillator",
      waveform: "sine",
      frequencyHz: 100,
      detuneCents,
    });
    const noise = await buildSourceGraph(context, {
      kind: "noise",
      color: "white",
      filters: [{ type: "notch", frequencyHz: 50, q }],
    });
    expect((tone.output as unknown as FakeOscillator).detune.value).toBe(expectedDetune);
    expect((noise.output as unknown as FakeBiquad).Q.value).toBe(expectedQ);
  });

  it("builds an unknown kind as noise", async () => {
    const recipe = { kind: "granular", color: "white" } as unknown as SourceSpec;
    const graph = await buildSourceGraph(asContext(new FakeAudioContext()), recipe);
    expect(lists(graph)).toEqual({ sources: ["bufferSource loop"], nodes: [] });
  });

  it("ends a mix at a missing part with the loader's message, after loading the parts one by one", async () => {
    const first = freshSoundPath();
    const missing = freshSoundPath();
    const fetch = installFakeFetch();
    const context = new FakeAudioContext();
    const building = buildSourceGraph(asContext(context), {
      kind: "mix",
      parts: [
        { gain: 1, source: { kind: "file", path: first } },
        { gain: 1, source: { kind: "file", path: missing } },
      ],
    });
    await vi.waitFor(() => expect(fetch.requests).toEqual([first]));
    fetch.settle(first, audioBytes());
    await vi.waitFor(() => expect(fetch.requests).toEqual([first, missing]));
    fetch.settle(missing, status(404));
    await expect(building).rejects.toThrow(`Failed to load audio: ${missing} (404)`);
    expect(context.liveSources).toEqual([]);
  });

  it("passes on the audio system's refusal of a non-finite frequency", async () => {
    const building = buildSourceGraph(asContext(new FakeAudioContext()), {
      kind: "oscillator",
      waveform: "sine",
      frequencyHz: Number.NaN,
    });
    await expect(building).rejects.toThrow(TypeError);
  });
});

describe("modulation", () => {
  it.each([
    [2, 2],
    [0, 0.001],
    [-5, 0.001],
  ])("connectLfo at %s Hz runs its oscillator at %s Hz", (rateHz, expectedHz) => {
    const context = new FakeAudioContext();
    const target = new FakeGain(context);
    const { lfo, nodes } = connectLfo(asContext(context), rateHz, 0.3, target.gain as unknown as AudioParam);
    const oscillator = lfo as unknown as FakeOscillator;
    expect([oscillator.type, oscillator.frequency.value]).toEqual(["sine", Math.fround(expectedHz)]);
    expect(nodes.map(describeNode)).toEqual(["gain 0.3"]);
    expect(chainFrom(lfo)).toEqual(["gain 0.3", "gain 1.gain"]);
  });

  it.each([
    [0.4, 0.8, 0.2],
    [1, 0.5, 0.5],
    [2, 0.5, 0.5],
    [0, 1, 0],
    [-1, 1, 0],
    [Number.NaN, 1, 0],
  ])("applyTremolo with depth %s sets the stage to %s and the swing to %s", (depth, stageGain, swing) => {
    const context = new FakeAudioContext();
    const input = new FakeOscillator(context);
    const graph = applyTremolo(asContext(context), input as unknown as AudioNode, 0, depth);
    const [stage, depthGain] = graph.nodes as unknown as FakeGain[];
    expect([stage!.gain.value, depthGain!.gain.value]).toEqual([Math.fround(stageGain), Math.fround(swing)]);
    expect(graph.output).toBe(stage);
    expect(input.connections).toEqual([stage]);
    expect((graph.sources[0] as unknown as FakeOscillator).frequency.value).toBe(Math.fround(0.001));
  });
});
