import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioEngine } from "./AudioEngine";
import { loadAudioBuffer } from "./sampleLoader";
import { asContext, FakeAudioContext, FakeBuffer } from "./testing/fakeAudioGraph";
import { audioBytes, freshSoundPath, installFakeFetch, status } from "./testing/fakeFetch";

const decodes = () => FakeAudioContext.instances.map((c) => c.log.filter((e) => e === "decode").length);

const defaultDecode = FakeAudioContext.decode;

beforeEach(() => {
  FakeAudioContext.instances = [];
  FakeAudioContext.decode = defaultDecode;
  vi.stubGlobal("AudioContext", FakeAudioContext);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("loading recorded sounds through the engine", () => {
  function engineFor(path: string) {
    return new AudioEngine([
      { id: "rec", name: "录音", category: "Nature", source: { kind: "file", path }, defaultVolume: 0.2 },
    ]);
  }

  it("requests and decodes once for two tracks, and decodes again without a request on a new context", async () => {
    const path = freshSoundPath();
    const fetch = installFakeFetch(() => audioBytes(7, 8, 9));
    const first = engineFor(path);
    await first.ensureReady();
    await Promise.all([first.addTrack("rec"), first.addTrack("rec")]);
    expect([fetch.requests, decodes()]).toEqual([[path], [1]]);

    await first.dispose();
    const second = engineFor(path);
    await second.ensureReady();
    await second.addTrack("rec");
    expect([fetch.requests, decodes()]).toEqual([[path], [1, 1]]);
  });
});

describe("prefetching a sound before its track is added", () => {
  const engineFor = (path: string) =>
    new AudioEngine([
      { id: "rec", name: "录音", category: "Nature", source: { kind: "file", path }, defaultVolume: 0.2 },
    ]);

  it("asks for the file before the engine is ready, and the add then uses that one request", async () => {
    const path = freshSoundPath();
    const fetch = installFakeFetch();
    const engine = engineFor(path);
    engine.prefetch("rec");
    await Promise.resolve();
    expect(fetch.requests).toEqual([path]);
    await engine.ensureReady();
    const added = engine.addTrack("rec");
    fetch.settle(path, audioBytes());
    await added;
    expect([fetch.requests, decodes()]).toEqual([[path], [1]]);
  });

  it("leaves a failed read to the add, which asks again", async () => {
    const path = freshSoundPath();
    let answers = 0;
    const fetch = installFakeFetch(() => (answers++ === 0 ? status(503) : audioBytes()));
    const engine = engineFor(path);
    engine.prefetch("rec");
    engine.prefetch("unknown");
    await new Promise((resolve) => setTimeout(resolve, 0));
    await engine.ensureReady();
    await engine.addTrack("rec");
    expect(fetch.requests).toEqual([path, path]);
  });
});

describe("loadAudioBuffer", () => {
  it("hands every caller on one context the same buffer", async () => {
    const path = freshSoundPath();
    installFakeFetch(() => audioBytes());
    const context = asContext(new FakeAudioContext());
    const [a, b] = await Promise.all([loadAudioBuffer(context, path), loadAudioBuffer(context, path)]);
    expect(a).toBe(b);
    expect(await loadAudioBuffer(context, path)).toBe(a);
  });

  it("shares one request between contexts that ask at the same time, decoding once on each", async () => {
    const path = freshSoundPath();
    const fetch = installFakeFetch();
    const [one, two] = [new FakeAudioContext(), new FakeAudioContext()];
    const loads = [loadAudioBuffer(asContext(one), path), loadAudioBuffer(asContext(two), path)];
    fetch.settle(path, audioBytes());
    const [a, b] = await Promise.all(loads);
    expect(fetch.requests).toEqual([path]);
    expect(a).not.toBe(b);
    expect(decodes()).toEqual([1, 1]);
  });

  it("decodes a copy, so the cached bytes survive a decoder that takes them", async () => {
    const path = freshSoundPath();
    installFakeFetch(() => audioBytes(5, 6, 7));
    const seen: number[][] = [];
    FakeAudioContext.decode = async (bytes) => {
      const view = new Uint8Array(bytes);
      seen.push([...view]);
      view.fill(0);
      return new FakeBuffer(1, bytes.byteLength, 48000);
    };
    const [one, two] = [new FakeAudioContext(), new FakeAudioContext()];
    await loadAudioBuffer(asContext(one), path);
    await loadAudioBuffer(asContext(two), path);
    expect(seen).toEqual([
      [5, 6, 7],
      [5, 6, 7],
    ]);
    expect(one.decodedBytes[0]).not.toBe(two.decodedBytes[0]);
  });

  it("fails with the URL and status for a missing file and asks again next time", async () => {
    const path = freshSoundPath();
    const fetch = installFakeFetch(() => status(404));
    const context = asContext(new FakeAudioContext());
    const expected = `Failed to load audio: ${path} (404)`;
    await expect(loadAudioBuffer(context, path)).rejects.toThrow(expected);
    await expect(loadAudioBuffer(context, path)).rejects.toThrow(expected);
    expect(fetch.requests).toEqual([path, path]);
  });

  it("gives two overlapping callers the same failure from one request", async () => {
    const path = freshSoundPath();
    const fetch = installFakeFetch();
    const context = asContext(new FakeAudioContext());
    const results = [loadAudioBuffer(context, path), loadAudioBuffer(context, path)].map((p) =>
      p.catch((e: unknown) => e),
    );
    fetch.settle(path, status(500));
    const [a, b] = await Promise.all(results);
    expect(a).toBe(b);
    expect((a as Error).message).toBe(`Failed to load audio: ${path} (500)`);
    expect(fetch.requests).toEqual([path]);
  });

  const undecodable = new Error("EncodingError: unknown format");
  const unreachable = new TypeError("Failed to fetch");
  it.each([
    ["bytes that cannot be decoded", () => audioBytes(), undecodable],
    ["a request that gets no response", () => unreachable, unreachable],
  ])("passes on %s unchanged and requests again next time", async (_, answer, expected) => {
    const path = freshSoundPath();
    const fetch = installFakeFetch(answer);
    FakeAudioContext.decode = async () => {
      throw undecodable;
    };
    const context = asContext(new FakeAudioContext());
    const failures = [];
    for (let attempt = 0; attempt < 2; attempt++)
      failures.push(await loadAudioBuffer(context, path).catch((e: unknown) => e));
    expect(failures).toEqual([expected, expected]);
    expect(failures[0]).toBe(expected);
    expect(fetch.requests).toEqual([path, path]);
  });
});
