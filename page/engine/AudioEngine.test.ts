import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { soundCatalogue } from "../catalogue/soundCatalogue";
import { AudioEngine, OUTPUT_GRACE_MS } from "./AudioEngine";
import { clampUnit } from "./clampUnit";
import { newTrackId } from "./newTrackId";
import { FakeAudioContext, FakeBufferSource, FakeGain, FakeOscillator } from "./testing/fakeAudioGraph";
import { audioBytes, freshSoundPath, installFakeFetch, status } from "./testing/fakeFetch";
import type { SoundDefinition, SourceSpec } from "./types";

const NOT_READY = "Audio engine not ready. Call ensureReady() first.";

function definition(id: string, source: SourceSpec, defaultVolume = 0.25): SoundDefinition {
  return { id, name: `name of ${id}`, category: "Test", source, defaultVolume };
}

const tone = definition("tone", { kind: "oscillator", waveform: "sine", frequencyHz: 440 }, 0.08);

function onlyContext(): FakeAudioContext {
  expect(FakeAudioContext.instances).toHaveLength(1);
  return FakeAudioContext.instances[0]!;
}

function masterGain(context: FakeAudioContext): FakeGain {
  const gain = context.nodes.find(
    (n): n is FakeGain => n instanceof FakeGain && n.connections.includes(context.destination),
  );
  if (!gain) throw new Error("no master gain");
  return gain;
}

/** The gain that the given started source feeds, through any chain of nodes. */
function trackGainOf(context: FakeAudioContext, source: FakeBufferSource | FakeOscillator): FakeGain {
  const master = masterGain(context);
  let node: unknown = source;
  while (node instanceof FakeGain === false || !node.connections.includes(master)) {
    node = (node as FakeOscillator).connections[0];
    if (!node) throw new Error("source does not reach the master gain");
  }
  return node;
}

async function readyEngine(sounds: SoundDefinition[] = [...soundCatalogue]) {
  const engine = new AudioEngine(sounds);
  await engine.ensureReady();
  return { engine, context: onlyContext() };
}

beforeEach(() => {
  FakeAudioContext.instances = [];
  vi.stubGlobal("AudioContext", FakeAudioContext);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("clampUnit", () => {
  it.each([
    [Number.NaN, 0],
    [-0.2, 0],
    [Number.NEGATIVE_INFINITY, 0],
    [0, 0],
    [0.35, 0.35],
    [1, 1],
    [1.5, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])("clampUnit(%s) = %s", (input, expected) => {
    expect(clampUnit(input)).toBe(expected);
  });
});

describe("newTrackId", () => {
  it("is a lower-case version-4 UUID where the platform has one", () => {
    expect(newTrackId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("falls back to hex time and hex random digits without one", () => {
    vi.stubGlobal("crypto", {});
    vi.spyOn(Date, "now").mockReturnValue(0x18f2a3b4c5d);
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    try {
      expect(newTrackId()).toBe("18f2a3b4c5d-8");
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe("context and master volume", () => {
  it("starts without a context, not playing, at master volume 0.6", () => {
    const engine = new AudioEngine(soundCatalogue);
    expect(engine.playing).toBe(false);
    expect(engine.masterVolume).toBe(0.6);
    expect(FakeAudioContext.instances).toHaveLength(0);
  });

  it("creates the context for playback, with the master gain set directly to the stored volume", async () => {
    const engine = new AudioEngine(soundCatalogue);
    engine.setGlobalVolume(0.3);
    await engine.ensureReady();
    const context = onlyContext();
    expect(context.options).toEqual({ latencyHint: "playback" });
    const master = masterGain(context);
    expect(master.gain.value).toBeCloseTo(0.3, 6);
    expect(master.gain.automation).toEqual([]);
    expect(context.log).toContain("resume");
  });

  it("shares one context between overlapping ensureReady calls and resumes every time", async () => {
    const engine = new AudioEngine(soundCatalogue);
    await Promise.all([engine.ensureReady(), engine.ensureReady()]);
    await engine.ensureReady();
    expect(onlyContext().log.filter((entry) => entry === "resume")).toHaveLength(3);
  });

  it("ignores a refused resume", async () => {
    const engine = new AudioEngine(soundCatalogue);
    const refusing = class extends FakeAudioContext {
      override resumeFails = true;
    };
    vi.stubGlobal("AudioContext", refusing);
    await expect(engine.ensureReady()).resolves.toBeUndefined();
  });

  it.each([
    [0.3, 0.3],
    [Number.NaN, 0],
    [-1, 0],
    [1.5, 1],
  ])("ramps the master gain towards %s as %s with a 15 ms time constant", async (requested, target) => {
    const { engine, context } = await readyEngine();
    context.currentTime = 2.5;
    engine.setGlobalVolume(requested);
    expect(masterGain(context).gain.automation).toEqual([{ target, startTime: 2.5, timeConstant: 0.015 }]);
    expect(engine.masterVolume).toBe(target);
  });
});

describe("warming up the output", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("opens one context that runs for the grace time and is then suspended; once one exists it does nothing", async () => {
    const engine = new AudioEngine(soundCatalogue);
    await engine.warmUp();
    const context = onlyContext();
    const states = () => context.log.filter((e) => e === "suspend" || e === "resume");
    expect([context.state, states()]).toEqual(["running", ["resume"]]);
    await vi.advanceTimersByTimeAsync(OUTPUT_GRACE_MS - 1);
    expect(context.state).toBe("running");
    await vi.advanceTimersByTimeAsync(1);
    expect([context.state, states()]).toEqual(["suspended", ["resume", "suspend"]]);
    await engine.ensureReady();
    await engine.setPlaying(true);
    await engine.warmUp();
    expect([onlyContext().state, states()]).toEqual(["running", ["resume", "suspend", "resume", "resume"]]);
  });

  it("is not suspended under a play that starts within the grace time", async () => {
    const engine = new AudioEngine(soundCatalogue);
    await engine.warmUp();
    await vi.advanceTimersByTimeAsync(OUTPUT_GRACE_MS / 2);
    await engine.ensureReady();
    await engine.addTrack("tone_432");
    await engine.setPlaying(true);
    await vi.advanceTimersByTimeAsync(2 * OUTPUT_GRACE_MS);
    expect(onlyContext().log).not.toContain("suspend");
  });
});

describe("play state", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("only records the flag without a context; a later ensureReady resumes", async () => {
    const engine = new AudioEngine(soundCatalogue);
    await engine.setPlaying(true);
    expect(engine.playing).toBe(true);
    expect(FakeAudioContext.instances).toHaveLength(0);
    await engine.ensureReady();
    expect(onlyContext().state).toBe("running");
  });

  it("silences a pause at once and suspends the output only after the grace time", async () => {
    const { engine, context } = await readyEngine();
    engine.setGlobalVolume(0.5);
    await engine.setPlaying(true);
    context.currentTime = 3;
    await engine.setPlaying(false);
    expect(masterGain(context).gain.automation.at(-1)).toEqual({ target: 0, startTime: 3, timeConstant: 0.015 });
    await vi.advanceTimersByTimeAsync(OUTPUT_GRACE_MS - 1);
    expect([engine.playing, context.state]).toEqual([false, "running"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(context.state).toBe("suspended");
  });

  it.each([
    ["within the grace time: the running output is only turned up", OUTPUT_GRACE_MS - 1, ["resume", "resume"]],
    ["after it: the suspended output is resumed", OUTPUT_GRACE_MS, ["resume", "suspend", "resume"]],
  ])("resumes %s, at the volume set while paused", async (_, pausedMs, states) => {
    const { engine, context } = await readyEngine();
    await engine.setPlaying(false);
    await vi.advanceTimersByTimeAsync(pausedMs);
    const master = masterGain(context).gain;
    const ramps = master.automation.length;
    engine.setGlobalVolume(0.2);
    expect(master.automation).toHaveLength(ramps);
    context.currentTime = 7;
    await engine.setPlaying(true);
    expect(master.automation.slice(ramps)).toEqual([{ target: 0.2, startTime: 7, timeConstant: 0.015 }]);
    await vi.advanceTimersByTimeAsync(2 * OUTPUT_GRACE_MS);
    expect([context.state, context.log.filter((e) => e === "suspend" || e === "resume")]).toEqual(["running", states]);
  });

  it("keeps the flag when the system refuses to suspend", async () => {
    const { engine, context } = await readyEngine();
    context.suspendFails = true;
    await engine.setPlaying(false);
    await vi.advanceTimersByTimeAsync(OUTPUT_GRACE_MS);
    expect(engine.playing).toBe(false);
    expect(context.log.slice(-1)).toEqual(["suspend"]);
  });

  it("records and starts a track added while suspended", async () => {
    const { engine, context } = await readyEngine();
    await engine.setPlaying(false);
    await vi.advanceTimersByTimeAsync(OUTPUT_GRACE_MS);
    const track = await engine.addTrack("tone_432");
    expect(engine.hasTrack(track.trackId)).toBe(true);
    expect(context.liveSources.map((n) => n.label)).toHaveLength(1);
    expect(context.state).toBe("suspended");
  });

  it("suspends nothing once disposed", async () => {
    const { engine, context } = await readyEngine();
    await engine.setPlaying(false);
    await engine.dispose();
    await vi.advanceTimersByTimeAsync(OUTPUT_GRACE_MS);
    expect(context.log).not.toContain("suspend");
  });
});

describe("addTrack", () => {
  it("checks the sound before readiness", async () => {
    const engine = new AudioEngine(soundCatalogue);
    await expect(engine.addTrack("no_such_sound")).rejects.toThrow("Unknown sound: no_such_sound");
    await expect(engine.addTrack("tone_432")).rejects.toThrow(NOT_READY);
  });

  it("builds source → track gain → master, starts the sources at the current time and reports the track", async () => {
    const { engine, context } = await readyEngine();
    context.currentTime = 1.25;
    const track = await engine.addTrack("tone_432", { trackId: "t1" });
    expect(track).toEqual({ trackId: "t1", soundId: "tone_432", name: "纯音 432Hz", volume: Math.fround(0.08) });
    const [oscillator] = context.liveSources as FakeOscillator[];
    expect(oscillator!.startedAt).toBe(1.25);
    expect(oscillator!.frequency.value).toBe(432);
    const gain = trackGainOf(context, oscillator!);
    expect(gain.gain.value).toBe(Math.fround(0.08));
    expect(gain.gain.automation).toEqual([]);
  });

  it.each([
    ["no options", undefined, Math.fround(0.35)],
    ["null fields", { trackId: null, volume: null }, Math.fround(0.35)],
    ["an explicit 0", { volume: 0 }, 0],
    ["1.5", { volume: 1.5 }, 1],
    ["NaN", { volume: Number.NaN }, 0],
  ])("starts the track gain with %s at %s", async (_, options, expected) => {
    const { engine } = await readyEngine();
    const track = await engine.addTrack("noise_white", options);
    expect(track.volume).toBe(expected);
    expect(track.trackId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("replaces a live track with the same id, stopping the old one before building the new one", async () => {
    const { engine, context } = await readyEngine();
    await engine.addTrack("tone_432", { trackId: "same" });
    const [first] = context.liveSources;
    context.log.length = 0;
    await engine.addTrack("noise_pink", { trackId: "same" });
    expect(context.log.indexOf(`stop ${first!.label}`)).toBeLessThan(
      context.log.findIndex((entry) => entry.startsWith("create bufferSource")),
    );
    expect(context.liveSources.map((n) => n.kind)).toEqual(["bufferSource"]);
    expect(engine.hasTrack("same")).toBe(true);
    engine.removeTrack("same");
    expect(context.liveSources).toEqual([]);
  });

  describe("two overlapping adds for one id", () => {
    it.each([
      ["the earlier build completes first", ["a", "b"]],
      ["the later build completes first", ["b", "a"]],
    ])("keep only the later graph when %s", async (_, completionOrder) => {
      const paths = { a: freshSoundPath(), b: freshSoundPath() };
      const sounds = [
        definition("a", { kind: "file", path: paths.a }),
        definition("b", { kind: "file", path: paths.b }),
      ];
      const fetch = installFakeFetch();
      const { engine, context } = await readyEngine(sounds);
      const adds = [engine.addTrack("a", { trackId: "x" }), engine.addTrack("b", { trackId: "x" })];
      await vi.waitFor(() => expect(fetch.requests).toHaveLength(2));
      // Byte counts tell the two recordings apart: the fake decoder makes one frame per byte.
      const bytes = { a: audioBytes(1, 1), b: audioBytes(2, 2, 2, 2, 2) };
      for (const id of completionOrder as ("a" | "b")[]) {
        fetch.settle(paths[id], bytes[id]);
        await adds[id === "a" ? 0 : 1];
      }
      await Promise.all(adds);
      const live = context.liveSources as FakeBufferSource[];
      expect(live.map((n) => n.buffer!.length)).toEqual([5]);
      const losing = context.nodes.filter((n) => n instanceof FakeBufferSource && !live.includes(n));
      expect(losing.map((n) => [n.connections.length, (n as FakeBufferSource).startedAt])).toEqual([[0, null]]);
      engine.removeTrack("x");
      expect(context.liveSources).toEqual([]);
      expect(engine.hasTrack("x")).toBe(false);
    });
  });

  it("passes a build failure on unchanged, records nothing and disconnects the new track gain", async () => {
    const path = freshSoundPath();
    installFakeFetch(() => status(404));
    const { engine, context } = await readyEngine([definition("missing", { kind: "file", path }), tone]);
    await engine.addTrack("tone", { trackId: "t" });
    await expect(engine.addTrack("missing", { trackId: "t" })).rejects.toThrow(`Failed to load audio: ${path} (404)`);
    expect(engine.hasTrack("t")).toBe(false);
    expect(context.liveSources).toEqual([]);
    const master = masterGain(context);
    const attached = context.nodes.filter((n) => n.connections.includes(master));
    expect(attached).toEqual([]);
  });
});

describe("removing and re-levelling", () => {
  it("ignores ids that no track has", async () => {
    const { engine, context } = await readyEngine();
    await engine.addTrack("tone_432", { trackId: "t" });
    const before = [...context.log];
    engine.removeTrack("other");
    engine.setTrackVolume("other", 0.5);
    expect(context.log).toEqual(before);
    expect(engine.hasTrack("t")).toBe(true);
    const unready = new AudioEngine(soundCatalogue);
    expect(() => unready.removeTrack("t")).not.toThrow();
    expect(() => unready.setTrackVolume("t", 1)).not.toThrow();
    expect(unready.hasTrack("t")).toBe(false);
  });

  it.each([
    [0.5, 0.5],
    [Number.NaN, 0],
    [-3, 0],
    [1.5, 1],
  ])("ramps a track to %s as %s", async (requested, target) => {
    const { engine, context } = await readyEngine();
    await engine.addTrack("tone_432", { trackId: "t" });
    const gain = trackGainOf(context, context.liveSources[0] as FakeOscillator);
    context.currentTime = 4;
    engine.setTrackVolume("t", requested);
    expect(gain.gain.automation).toEqual([{ target, startTime: 4, timeConstant: 0.015 }]);
  });

  it("stops then disconnects each source, then the other nodes, then the track gain, past failures", async () => {
    const sounds = [
      definition("wobble", {
        kind: "noise",
        color: "brown",
        lfoFilter: { type: "lowpass", baseHz: 500, rateHz: 0.2, depthHz: 200 },
        tremolo: { rateHz: 1, depth: 0.5 },
      }),
    ];
    const { engine, context } = await readyEngine(sounds);
    await engine.addTrack("wobble", { trackId: "w" });
    const [noise, sweep, tremolo] = context.liveSources;
    const trackGain = trackGainOf(context, noise as FakeBufferSource);
    sweep!.failDisconnect = true;
    context.log.length = 0;
    engine.removeTrack("w");
    const teardown = context.log.map((entry) => entry.replace(/#\d+/, ""));
    expect(teardown).toEqual([
      "stop bufferSource",
      "disconnect bufferSource",
      "stop oscillator",
      "disconnect oscillator",
      "stop oscillator",
      "disconnect oscillator",
      "disconnect biquad",
      "disconnect gain",
      "disconnect gain",
      "disconnect gain",
      "disconnect gain",
    ]);
    expect(context.log.at(-1)).toBe(`disconnect ${trackGain.label}`);
    expect(context.liveSources).toEqual([]);
    expect(tremolo).toBeDefined();
    expect(engine.hasTrack("w")).toBe(false);
  });
});

describe("dispose", () => {
  it("removes every track, closes the context and keeps volume and play state", async () => {
    const { engine, context } = await readyEngine();
    engine.setGlobalVolume(0.4);
    await engine.setPlaying(true);
    await engine.addTrack("tone_432", { trackId: "a" });
    await engine.addTrack("noise_brown", { trackId: "b" });
    await engine.dispose();
    expect(context.liveSources).toEqual([]);
    expect(context.state).toBe("closed");
    expect([engine.hasTrack("a"), engine.hasTrack("b")]).toEqual([false, false]);
    expect([engine.masterVolume, engine.playing]).toEqual([0.4, true]);
    await expect(engine.addTrack("tone_432")).rejects.toThrow(NOT_READY);
  });

  it("passes on a failed close after forgetting the context", async () => {
    const { engine, context } = await readyEngine();
    context.closeFails = true;
    await expect(engine.dispose()).rejects.toThrow("close refused");
    await expect(engine.addTrack("tone_432")).rejects.toThrow(NOT_READY);
  });

  it("lets no graph sound whose build was still loading", async () => {
    const path = freshSoundPath();
    const fetch = installFakeFetch();
    const { engine, context } = await readyEngine([definition("slow", { kind: "file", path })]);
    const adding = engine.addTrack("slow", { trackId: "s" });
    await vi.waitFor(() => expect(fetch.requests).toEqual([path]));
    await engine.dispose();
    fetch.settle(path, audioBytes());
    await adding;
    expect(context.liveSources).toEqual([]);
    expect(engine.hasTrack("s")).toBe(false);
  });
});
