import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Preset } from "../presets/types";
import type { PersistedState } from "./persistence";
import { leaveHost, screenInHost } from "./testing/fakeHost";
import { tick } from "./testing/fakeScreen";

const T0 = 1_700_000_000_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  // Malformed requests are dropped with a warning; the bridge's own tests read it.
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  leaveHost();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const a: Preset = {
  id: "p-a",
  name: "A",
  tracks: [{ soundId: "noise_pink", volume: 0.3 }],
  createdAt: 1,
  updatedAt: 1,
};
const b: Preset = { id: "p-b", name: "B", tracks: [{ soundId: "tone_528", volume: 0.5 }], createdAt: 2, updatedAt: 2 };
const stored: PersistedState = {
  version: 1,
  globalVolume: 0.45,
  presets: [b, a],
  mix: [
    { trackId: "t-white", soundId: "noise_white", volume: 0.25 },
    { trackId: "t-528", soundId: "tone_528", volume: 0.5 },
  ],
};
const listed = (...presets: Preset[]) => presets.map(({ id, name }) => ({ id, name }));

/** [ms since `from`, payload] of every "ui://presets" sent. */
function presetSends(s: ReturnType<typeof screenInHost>, from: number) {
  return s.host.sent.filter((e) => e.event === "ui://presets").map((e) => [e.at - from, e.payload]);
}

async function settled(record: PersistedState = stored) {
  const s = screenInHost(record);
  await s.start();
  await tick(2000);
  return s;
}

describe("reports to the host", () => {
  it("at start: the initial flag, volume and count, then the stored volume, count and presets five times", async () => {
    const s = screenInHost(stored);
    s.model.start();
    expect(s.host.sent.map((e) => [e.event, e.payload])).toEqual([
      ["ui://playing", false],
      ["ui://volume", 0.6],
      ["ui://mix_count", 0],
    ]);
    await tick(2000);
    expect(s.host.payloads("ui://volume")).toEqual([0.6, 0.45]);
    expect(s.host.payloads("ui://mix_count")).toEqual([0, 2]);
    const payload = { presets: listed(b, a), selectedId: null };
    expect(presetSends(s, T0)).toEqual([0, 0, 300, 800, 1800].map((ms) => [ms, payload]));
  });

  it("a store that cannot be read publishes no presets", async () => {
    const s = screenInHost(stored);
    s.host.transport.invoke = ((original) => (cmd, args) =>
      cmd === "store.get" ? Promise.reject("unreadable") : original(cmd, args))(s.host.transport.invoke);
    await s.start();
    await tick(3000);
    expect(s.host.payloads("ui://presets")).toEqual([]);
  });

  it("playing, volume and mix size are reported at each change, and only then", async () => {
    const s = await settled();
    const from = s.host.sent.length;
    await s.model.togglePlay();
    s.model.updateTrackVolume("t-528", 0.9);
    await s.model.addSound("noise_brown");
    s.model.setMasterVolume(0.3);
    s.model.setMasterVolume(0.3);
    s.model.removeMixTrack("t-white");
    await s.model.clearMix();
    expect(s.host.sent.slice(from).map((e) => [e.event, e.payload])).toEqual([
      ["ui://playing", true],
      ["ui://mix_count", 3],
      ["ui://volume", 0.3],
      ["ui://mix_count", 2],
      ["ui://mix_count", 0],
      ["ui://playing", false],
    ]);
  });

  it("a save sends the new list at once twice and again at 300, 800 and 1800 ms", async () => {
    const s = await settled();
    const at = Date.now();
    s.model.savePreset("C");
    await tick(3000);
    const c = s.model.state.presets[0]!;
    const payload = { presets: listed(c, b, a), selectedId: null };
    expect(presetSends(s, at).filter(([ms]) => (ms as number) >= 0)).toEqual(
      [0, 0, 300, 800, 1800].map((ms) => [ms, payload]),
    );
  });

  it("a further change cancels the outstanding repetitions of the older list", async () => {
    const s = await settled();
    const at = Date.now();
    s.model.savePreset("C");
    const c = s.model.state.presets[0]!;
    await tick(400);
    s.model.deletePreset(a.id);
    await tick(3000);
    const withC = { presets: listed(c, b, a), selectedId: null };
    const withoutA = { presets: listed(c, b), selectedId: null };
    expect(presetSends(s, at).filter(([ms]) => (ms as number) >= 0)).toEqual([
      [0, withC],
      [0, withC],
      [300, withC],
      [400, withoutA],
      [400, withoutA],
      [700, withoutA],
      [1200, withoutA],
      [2200, withoutA],
    ]);
  });

  it("a load reports its id once, after the mix is in place, among the null repetitions", async () => {
    const s = await settled();
    const at = Date.now();
    await s.model.loadPreset(a.id);
    await tick(3000);
    const sends = presetSends(s, at).filter(([ms]) => (ms as number) >= 0);
    const selected = sends.filter(([, p]) => (p as { selectedId: unknown }).selectedId !== null);
    expect(selected).toEqual([[0, { presets: listed(b, a), selectedId: a.id }]]);
    expect(sends).toHaveLength(5);
    const mixCountAt = s.host.sent.findIndex((e) => e.event === "ui://mix_count" && e.at >= at);
    const selectedAt = s.host.sent.findIndex(
      (e) => e.event === "ui://presets" && (e.payload as { selectedId: unknown }).selectedId,
    );
    expect(mixCountAt).toBeLessThan(selectedAt);
  });

  it("the end of the screen cancels the repetitions and the listeners", async () => {
    const s = await settled();
    s.model.savePreset("C");
    const count = s.host.sent.length;
    s.model.dispose();
    await tick(3000);
    expect(s.host.sent.length).toBe(count);
    expect([...s.host.listening]).toEqual([]);
    s.host.send("tray://set_volume", 0.1);
    expect(s.model.state.masterVolume).toBe(0.45);
  });
});

describe("the host's requests", () => {
  it.each<[string, unknown, boolean]>([
    ["true", true, true],
    ["the text true", "true", false],
    ["1", 1, false],
    ["null", null, false],
  ])("tray://set_playing with %s", async (_what, payload, plays) => {
    const s = await settled();
    s.host.send("tray://set_playing", payload);
    await tick(0);
    expect([s.model.state.playing, s.engine.playing]).toEqual([plays, plays]);
    if (plays) {
      s.host.send("tray://set_playing", false);
      await tick(0);
      expect([s.model.state.playing, s.engine.playing]).toEqual([false, false]);
    }
  });

  it("tray://toggle_play inverts the flag whatever it carries", async () => {
    const s = await settled();
    s.host.send("tray://toggle_play", "ignored");
    await tick(0);
    expect(s.model.state.playing).toBe(true);
    s.host.send("tray://toggle_play");
    await tick(0);
    expect(s.model.state.playing).toBe(false);
    expect(s.host.payloads("ui://playing")).toEqual([false, true, false]);
  });

  it.each<[unknown, number]>([
    [0, 0],
    [0.4, 0.4],
    ["0.25", 0.25],
    ["", 0],
    [true, 1],
    [false, 0],
    [null, 0],
    [1.7, 1],
    [-3, 0],
    ["abc", 0.45],
    [Number.POSITIVE_INFINITY, 0.45],
    ["Infinity", 0.45],
    [undefined, 0.45],
    [{}, 0.45],
    [[0.2], 0.45],
  ])("tray://set_volume with %j sets %d", async (payload, volume) => {
    const s = await settled();
    await s.model.togglePlay();
    const from = s.host.sent.length;
    s.host.send("tray://set_volume", payload);
    expect(s.model.state.masterVolume).toBe(volume);
    expect(s.engine.level).toBe(volume);
    expect(s.host.payloads("ui://volume", from)).toEqual(volume === 0.45 ? [] : [volume]);
  });

  it.each<[string, number, number]>([
    ["tray://volume_up", 0.45, 0.5],
    ["tray://volume_up", 0.98, 1],
    ["tray://volume_down", 0.45, 0.4],
    ["tray://volume_down", 0.03, 0],
  ])("%s from %d gives %d", async (event, from, to) => {
    const s = await settled({ ...stored, globalVolume: from });
    s.host.send(event, "ignored");
    expect(s.model.state.masterVolume).toBeCloseTo(to, 12);
  });

  it("tray://clear_mix empties the mix and pauses", async () => {
    const s = await settled();
    await s.model.togglePlay();
    s.host.send("tray://clear_mix", 42);
    await tick(0);
    expect([s.model.state.mix, s.model.state.playing, s.engine.tracks.size]).toEqual([[], false, 0]);
  });

  it.each<[string, unknown, boolean]>([
    ["a known id", "p-a", true],
    ["an unknown id", "p-x", false],
    ["an empty string", "", false],
    ["a number", 5, false],
    ["null", null, false],
    ["an object", { id: "p-a" }, false],
  ])("tray://load_preset with %s", async (_what, payload, loads) => {
    const s = await settled();
    const from = s.host.sent.length;
    s.host.send("tray://load_preset", payload);
    await tick(3000);
    const mix = s.model.state.mix.map((t) => t.soundId);
    expect(mix).toEqual(loads ? ["noise_pink"] : ["noise_white", "tone_528"]);
    expect(s.model.state.playing).toBe(loads);
    expect(s.host.sent.length > from).toBe(loads);
  });

  it("a tray load sees a preset saved just before", async () => {
    const s = await settled();
    s.model.savePreset("C");
    const c = s.model.state.presets[0]!;
    void s.model.clearMix();
    s.host.send("tray://load_preset", c.id);
    await tick(0);
    expect(s.model.state.mix.map((t) => t.soundId)).toEqual(["noise_white", "tone_528"]);
  });
});
