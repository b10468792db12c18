import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PersistedState } from "../screen/persistence";
import { leaveHost, screenInHost } from "../screen/testing/fakeHost";
import { tick } from "../screen/testing/fakeScreen";
import { defaultPresetName } from "./ids";
import { shownOrder } from "./order";
import type { Preset } from "./types";

const T0 = 1_700_000_000_000;
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => {
  leaveHost();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const rain: Preset = {
  id: "p-rain",
  name: "雨夜",
  tracks: [
    { soundId: "noise_pink", volume: 1.5 },
    { soundId: "retired_sound", volume: 0.5 },
    { soundId: "tone_528", volume: -0.2 },
  ],
  createdAt: 100,
  updatedAt: 100,
};
const focus: Preset = {
  id: "p-focus",
  name: "专注",
  tracks: [{ soundId: "noise_brown", volume: 0.3 }],
  createdAt: 50,
  updatedAt: 50,
};
const gone: Preset = {
  id: "p-gone",
  name: "旧",
  tracks: [{ soundId: "retired_sound", volume: 0.4 }],
  createdAt: 10,
  updatedAt: 10,
};

function record(overrides: Partial<PersistedState> = {}): PersistedState {
  return {
    version: 1,
    globalVolume: 0.6,
    presets: [rain, focus, gone],
    mix: [
      { trackId: "t-white", soundId: "noise_white", volume: 0.25 },
      { trackId: "t-528", soundId: "tone_528", volume: 0.07999999821186066 },
    ],
    ...overrides,
  };
}

async function started(overrides: Partial<PersistedState> = {}) {
  const s = screenInHost(record(overrides));
  await s.start();
  await tick(2000); // past the start-up publications and the first save
  vi.setSystemTime(T0);
  return s;
}

const ids = (presets: readonly Preset[]) => presets.map((p) => p.id);
const mixOf = (s: Awaited<ReturnType<typeof started>>) => s.model.state.mix.map((t) => [t.soundId, t.name, t.volume]);

describe("savePreset", () => {
  it("stores the mix in its order with its exact volumes, newest preset first, equal names allowed", async () => {
    const s = await started();
    s.model.savePreset("晚安");
    vi.setSystemTime(T0 + 5000);
    s.model.savePreset("  晚安  ");
    const [second, first] = s.model.state.presets;
    expect([second!.name, first!.name]).toEqual(["晚安", "晚安"]);
    expect(second!.id).not.toBe(first!.id);
    expect(first!.id).toMatch(UUID_V4);
    expect(first).toEqual({
      id: first!.id,
      name: "晚安",
      tracks: [
        { soundId: "noise_white", volume: 0.25 },
        { soundId: "tone_528", volume: 0.07999999821186066 },
      ],
      createdAt: T0,
      updatedAt: T0,
    });
    expect([second!.createdAt, second!.updatedAt]).toEqual([T0 + 5000, T0 + 5000]);
    expect(ids(s.model.state.presets).slice(2)).toEqual(["p-rain", "p-focus", "p-gone"]);
  });

  it.each([
    ["spaces only", "   "],
    ["empty", ""],
  ])("a name of %s takes the default name", async (_what, name) => {
    const s = await started();
    s.model.savePreset(name);
    expect(s.model.state.presets[0]!.name).toBe(`预设 ${new Date(T0).toLocaleString()}`);
    expect(defaultPresetName(new Date(T0))).toBe(`预设 ${new Date(T0).toLocaleString()}`);
  });

  it("with an empty mix saves and publishes nothing", async () => {
    const s = await started({ mix: [] });
    const before = s.model.state.presets;
    const sentBefore = s.host.sent.length;
    s.model.savePreset("空");
    await tick(3000);
    expect(s.model.state.presets).toBe(before);
    expect(s.host.sent.length).toBe(sentBefore);
  });

  it("without a random UUID source the id is the creation time, a hyphen and a random fraction, in decimal", async () => {
    const s = await started();
    vi.stubGlobal("crypto", {});
    vi.spyOn(Math, "random").mockReturnValue(0.8401923619874562);
    s.model.savePreset("回退");
    expect(s.model.state.presets[0]!.id).toBe(`${T0}-0.8401923619874562`);
    vi.setSystemTime(T0 + 7);
    await s.model.loadPreset(focus.id);
    expect(s.model.state.mix.map((t) => t.trackId)).toEqual([`${T0 + 7}-0.8401923619874562`]);
  });
});

describe("loadPreset", () => {
  it("touches updatedAt in place, so the panel shows it first while the stored order stays", async () => {
    const s = await started();
    vi.setSystemTime(T0 + 9000);
    await s.model.loadPreset(focus.id);
    const { presets } = s.model.state;
    expect(ids(presets)).toEqual(["p-rain", "p-focus", "p-gone"]);
    expect(presets.map((p) => p.updatedAt)).toEqual([100, T0 + 9000, 10]);
    expect(ids(shownOrder(presets))).toEqual(["p-focus", "p-rain", "p-gone"]);
    expect(presets[1]).toEqual({ ...focus, updatedAt: T0 + 9000 });
  });

  it("skips unknown sounds, clamps volumes, keeps the stored preset (as read: held to 0…1), and plays", async () => {
    const s = await started();
    await s.model.loadPreset(rain.id);
    expect(mixOf(s)).toEqual([
      ["noise_pink", "粉噪声", 1],
      ["tone_528", "纯音 528Hz", 0],
    ]);
    expect(s.model.state.playing).toBe(true);
    expect(s.engine.playing).toBe(true);
    expect(s.model.state.presets[0]!.tracks).toEqual([
      { soundId: "noise_pink", volume: 1 },
      { soundId: "retired_sound", volume: 0.5 },
      { soundId: "tone_528", volume: 0 },
    ]);
  });

  it("makes fresh track ids at every load", async () => {
    const s = await started();
    await s.model.loadPreset(rain.id);
    const first = s.model.state.mix.map((t) => t.trackId);
    await s.model.loadPreset(rain.id);
    const second = s.model.state.mix.map((t) => t.trackId);
    for (const id of [...first, ...second]) expect(id).toMatch(UUID_V4);
    expect(new Set([...first, ...second, "t-white", "t-528"]).size).toBe(6);
  });

  it("into a primed engine: the old tracks leave, a rebuilt engine holds only the new mix and plays", async () => {
    const s = await started();
    await s.model.togglePlay();
    const old = s.engine;
    expect([...old.tracks.keys()]).toEqual(["t-white", "t-528"]);
    await s.model.loadPreset(focus.id);
    expect(old.tracks.size).toBe(0);
    expect(s.engines).toHaveLength(2);
    expect([...s.engine.tracks.values()]).toEqual([0.3]);
    expect([s.engine.playing, s.model.state.playing, s.model.state.primed]).toEqual([true, true, true]);
  });

  it("a preset of unknown sounds only loads as an empty mix and stops playback", async () => {
    const s = await started();
    await s.model.togglePlay();
    await s.model.loadPreset(gone.id);
    expect(s.model.state.mix).toEqual([]);
    expect([s.model.state.playing, s.engine.playing]).toEqual([false, false]);
    expect(s.model.state.presets[2]!.tracks).toHaveLength(1);
  });

  it("an unknown id changes nothing and sends nothing", async () => {
    const s = await started();
    const before = s.model.state;
    const sentBefore = s.host.sent.length;
    await s.model.loadPreset("p-missing");
    s.model.deletePreset("p-missing");
    await tick(3000);
    expect(s.model.state).toBe(before);
    expect(s.host.sent.length).toBe(sentBefore);
    expect(s.host.stored).toHaveLength(1);
  });

  it("waits for a running rebuild before it replaces the mix", async () => {
    const s = await started();
    await s.model.togglePlay();
    s.engine.disposeNever = true;
    const rebuild = s.model.rebuildEngine();
    const load = s.model.loadPreset(focus.id);
    await tick(1900);
    expect(s.model.state.mix.map((t) => t.soundId)).toEqual(["noise_white", "tone_528"]);
    // It gives up after 2000 ms and goes on; so does the play request after it.
    await tick(5000);
    await load;
    expect(s.model.state.mix.map((t) => t.soundId)).toEqual(["noise_brown"]);
    void rebuild;
  });
});

describe("a burst of loads", () => {
  it("ends on the last one asked for: its mix plays and only it is announced, however the waits fall", async () => {
    const s = await started();
    await s.model.togglePlay();
    const from = s.host.sent.length;
    // The first load finds a rebuild running and waits for it; the later ones queue behind it.
    s.engine.disposeNever = true;
    const rebuild = s.model.rebuildEngine();
    const loads = [rain, focus, rain, focus, rain].map((p) => s.model.loadPreset(p.id));
    await tick(20_000);
    await Promise.all(loads);
    void rebuild;
    expect(mixOf(s)).toEqual([
      ["noise_pink", "粉噪声", 1],
      ["tone_528", "纯音 528Hz", 0],
    ]);
    expect([s.model.state.playing, s.engine.playing]).toEqual([true, true]);
    const chosen = s.host.payloads("ui://presets", from).map((p) => (p as { selectedId: string | null }).selectedId);
    expect(chosen.filter((id) => id !== null)).toEqual([rain.id]);
  });
});

describe("deletePreset and the persisted record", () => {
  it("deleting the last preset leaves an empty list and the host gets an empty list", async () => {
    const s = await started({ presets: [focus] });
    const from = s.host.sent.length;
    s.model.deletePreset(focus.id);
    expect(s.model.state.presets).toEqual([]);
    expect(s.host.payloads("ui://presets", from)[0]).toEqual({ presets: [], selectedId: null });
  });

  it("an undone delete puts the same preset back in its stored place, tells the host and saves; a second undo adds nothing", async () => {
    const s = await started();
    const listed = s.model.state.presets;
    const removed = s.model.deletePreset(focus.id);
    expect(removed).toEqual({ preset: listed[1], index: 1 });
    expect(s.model.deletePreset("p-missing")).toBeNull();
    const from = s.host.sent.length;
    s.model.restorePreset(removed!);
    const told = s.host.sent.length;
    s.model.restorePreset(removed!);
    expect(s.model.state.presets).toEqual(listed);
    expect(s.host.payloads("ui://presets", from).at(-1)).toEqual({
      presets: listed.map(({ id, name }) => ({ id, name })),
      selectedId: null,
    });
    expect(s.host.sent.length).toBe(told);
    await tick(500);
    expect((s.host.stored.at(-1) as PersistedState).presets).toEqual(listed);
  });

  it("each save, load and delete writes the whole record half a second later; a restart reads it as stored", async () => {
    const s = await started();
    s.model.savePreset("新");
    await tick(500);
    vi.setSystemTime(T0 + 60_000);
    await s.model.loadPreset(focus.id);
    await tick(500);
    s.model.deletePreset(rain.id);
    await tick(500);
    expect(s.host.stored).toHaveLength(4);
    const last = s.host.stored.at(-1) as PersistedState;
    expect(last.presets.map((p) => [p.name, p.updatedAt])).toEqual([
      ["新", T0],
      ["专注", T0 + 60_000],
      ["旧", 10],
    ]);
    expect(Object.keys(last.presets[0]!)).toEqual(["id", "name", "tracks", "createdAt", "updatedAt"]);
    expect(Object.keys(last.presets[0]!.tracks[0]!)).toEqual(["soundId", "volume"]);
    s.model.dispose();

    const again = screenInHost(last);
    await again.start();
    expect(again.model.state.presets).toEqual(last.presets);
    again.model.dispose();
  });
});
