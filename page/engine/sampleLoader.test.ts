import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioEngine } from "./AudioEngine";
import { DECODED_BUDGET_BYTES, decodedUrls, loadAudioBuffer } from "./sampleLoader";
import { asContext, FakeAudioContext, FakeBuffer, FakeBufferSource } from "./testing/fakeAudioGraph";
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

describe("decoded recordings held by the engine's tracks", () => {
  // Each decodes to a third of the budget plus a little: two released ones fit, three do not.
  const frames = Math.floor(DECODED_BUDGET_BYTES / 3 / 8) + 1024;

  async function engineWith(ids: string[]) {
    const paths = Object.fromEntries(ids.map((id) => [id, freshSoundPath()]));
    installFakeFetch(() => audioBytes());
    // Sized as a long stereo recording without allocating one.
    FakeAudioContext.decode = async () => ({ numberOfChannels: 2, length: frames, sampleRate: 48000 }) as FakeBuffer;
    const engine = new AudioEngine(
      ids.map((id) => ({
        id,
        name: id,
        category: "Nature",
        source: { kind: "file", path: paths[id]! },
        defaultVolume: 0.2,
      })),
    );
    await engine.ensureReady();
    const context = asContext(FakeAudioContext.instances.at(-1)!);
    const decoded = () => decodedUrls(context).map((url) => ids.find((id) => paths[id] === url));
    return { engine, decoded };
  }

  it("keeps every playing track's buffer, however far over the budget", async () => {
    const { engine, decoded } = await engineWith(["a", "b", "c", "d"]);
    for (const id of ["a", "b", "c", "d"]) await engine.addTrack(id, { trackId: id });
    expect(decoded()).toEqual(["a", "b", "c", "d"]);
  });

  it("lets removed tracks' buffers go beyond the budget, the least recently released first", async () => {
    const { engine, decoded } = await engineWith(["a", "b", "c", "d"]);
    for (const id of ["a", "b", "c"]) await engine.addTrack(id, { trackId: id });
    engine.removeTrack("b");
    engine.removeTrack("a");
    expect(decoded()).toEqual(["c", "b", "a"]);
    engine.removeTrack("c");
    expect(decoded()).toEqual(["a", "c"]);
    await engine.addTrack("a", { trackId: "a again" });
    await engine.addTrack("d", { trackId: "d" });
    engine.removeTrack("d");
    expect([decoded(), decodes().at(-1)]).toEqual([["a", "c", "d"], 4]);
  });

  it("leaves no buffer on the source nodes of removed tracks, which WebKit keeps while the context lives", async () => {
    const { engine } = await engineWith(["a", "b"]);
    await Promise.all([engine.addTrack("a", { trackId: "a" }), engine.addTrack("b", { trackId: "b" })]);
    engine.removeTrack("a");
    const buffers = () =>
      FakeAudioContext.instances
        .at(-1)!
        .nodes.flatMap((n) => (n instanceof FakeBufferSource ? [n.buffer !== null] : []));
    expect(buffers()).toEqual([false, true]);
  });

  it("releases a buffer whose graph an overlapping add discarded", async () => {
    const { engine, decoded } = await engineWith(["a", "b", "c"]);
    await Promise.all([engine.addTrack("a", { trackId: "t" }), engine.addTrack("b", { trackId: "t" })]);
    await engine.addTrack("c", { trackId: "c" });
    engine.removeTrack("t");
    engine.removeTrack("c");
    // Had the discarded graph kept its hold on a, a would outlive the budget.
    expect(decoded()).toEqual(["b", "c"]);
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
