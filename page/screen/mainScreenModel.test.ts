import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PersistedState } from "./persistence";
import { fakeScreen, tick } from "./testing/fakeScreen";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
});

const stored: PersistedState = {
  version: 1,
  globalVolume: 0.45,
  presets: [{ id: "p1", name: "晚安", tracks: [{ soundId: "noise_pink", volume: 0.3 }], createdAt: 1, updatedAt: 2 }],
  mix: [
    { trackId: "t-pink", soundId: "noise_pink", volume: 0.25 },
    { trackId: "t-gone", soundId: "retired_sound", volume: 0.5 },
    { trackId: "t-528", soundId: "tone_528", volume: 0.07999999821186066 },
  ],
};

const summary = (mix: readonly { trackId: string; name: string; volume: number }[]) =>
  mix.map((t) => `${t.trackId} ${t.name} ${t.volume}`);

describe("start", () => {
  it("sets up in order inside the host and restores the mix silently", async () => {
    const s = fakeScreen({ record: stored, inHost: true });
    await s.start();
    expect(s.calls).toEqual(["createEngine", "querySoundsStatus", "watchSystem", "loadPersistedState", "connectHost"]);
    const { state } = s.model;
    expect(state.selectedCategory).toBe("Nature");
    // Unknown sound dropped, order and stored volumes kept, names from the catalogue.
    expect(summary(state.mix)).toEqual(["t-pink 粉噪声 0.25", "t-528 纯音 528Hz 0.07999999821186066"]);
    expect(state.masterVolume).toBe(0.45);
    expect(state.presets).toEqual(stored.presets);
    expect(state.stateLoaded).toBe(true);
    expect(state.playing).toBe(false);
    expect(s.engine.level).toBe(0.45);
    expect([s.engine.ready, s.engine.addCalls, state.primed]).toEqual([false, 0, false]);
  });

  it("outside the host calls no host service", async () => {
    const s = fakeScreen({ record: stored, inHost: false });
    await s.start();
    expect(s.calls).toEqual(["createEngine", "watchSystem", "loadPersistedState"]);
  });

  it("the first play primes the restored mix at its stored volumes", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await s.model.togglePlay();
    expect([...s.engine.tracks]).toEqual([
      ["t-pink", 0.25],
      ["t-528", 0.07999999821186066],
    ]);
    expect([s.engine.playing, s.model.state.playing, s.model.state.primed]).toEqual([true, true, true]);
  });
});

describe("saving", () => {
  it("writes once 500 ms after the record was read, then 500 ms after the last of a burst", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await tick(499);
    expect(s.saved).toHaveLength(0);
    await tick(1);
    expect(s.saved).toEqual([{ ...stored, mix: [stored.mix[0], stored.mix[2]] }]);

    s.model.updateTrackVolume("t-pink", 0.5);
    await tick(300);
    s.model.setMasterVolume(1.7);
    await tick(300);
    s.model.updateTrackVolume("t-528", 0.2);
    await tick(499);
    expect(s.saved).toHaveLength(1);
    await tick(1);
    expect(s.saved).toHaveLength(2);
    expect(s.saved[1]).toEqual({
      version: 1,
      globalVolume: 1,
      presets: stored.presets,
      mix: [
        { trackId: "t-pink", soundId: "noise_pink", volume: 0.5 },
        { trackId: "t-528", soundId: "tone_528", volume: 0.2 },
      ],
    });
    // The member order of the browser-storage form.
    expect(Object.keys(s.saved[1]!)).toEqual(["version", "globalVolume", "presets", "mix"]);
  });

  it("a new mix list saves even with the same content", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await tick(500);
    s.model.updateTrackVolume("t-pink", 0.25);
    await tick(500);
    expect(s.saved).toHaveLength(2);
  });

  it("saves nothing before the record was read", async () => {
    let answer!: (r: PersistedState) => void;
    const s = fakeScreen({ record: new Promise<PersistedState>((r) => (answer = r)) });
    await s.start();
    s.model.setMasterVolume(0.2);
    await s.model.addSound("noise_white");
    await tick(5000);
    expect(s.saved).toHaveLength(0);
    answer(stored);
    await tick(500);
    expect(s.saved).toHaveLength(1);
  });

  it("a play before the record arrived sounds the restored mix once it does", async () => {
    let answer!: (r: PersistedState) => void;
    const s = fakeScreen({ record: new Promise<PersistedState>((r) => (answer = r)) });
    await s.start();
    await s.model.addSound("noise_white");
    expect(s.engine.playing).toBe(true);
    answer(stored);
    await tick(0);
    expect([...s.engine.tracks]).toEqual([
      ["t-pink", 0.25],
      ["t-528", 0.07999999821186066],
    ]);
    expect(s.model.state.playing).toBe(true);
  });

  it("saves nothing ever after a failed read", async () => {
    const s = fakeScreen({ record: new Error("store unreadable") });
    await s.start();
    s.model.setMasterVolume(0.2);
    await s.model.addSound("noise_white");
    await s.model.clearMix();
    await tick(5000);
    expect(s.saved).toHaveLength(0);
    expect(s.model.state.stateLoaded).toBe(false);
  });
});

describe("mix operations", () => {
  it("adding a sound twice while its sample loads makes one track, at the front, playing", async () => {
    const s = fakeScreen({ record: stored, loadMs: 300 });
    await s.start();
    const first = s.model.addSound("noise_white");
    await tick(10);
    const second = s.model.addSound("noise_white");
    await tick(2000);
    await Promise.all([first, second]);
    const { mix, playing } = s.model.state;
    expect(mix.map((t) => t.soundId)).toEqual(["noise_white", "noise_pink", "tone_528"]);
    expect(mix[0]!.volume).toBe(0.35);
    expect(playing).toBe(true);
    expect(s.engine.tracks.size).toBe(3);
  });

  it("adding a sound already in the mix only resumes playback", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await s.model.addSound("noise_pink");
    expect(s.model.state.mix).toHaveLength(2);
    expect(s.model.state.playing).toBe(true);
  });

  it("removing keeps playback, also for the last track; clearing empties and pauses", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await s.model.togglePlay();
    s.model.removeMixTrack("t-pink");
    expect([...s.engine.tracks.keys()]).toEqual(["t-528"]);
    s.model.removeMixTrack("t-528");
    expect([s.model.state.mix.length, s.model.state.playing, s.engine.playing]).toEqual([0, true, true]);

    await s.model.addSound("noise_brown");
    await s.model.addSound("tone_432");
    await s.model.clearMix();
    expect([s.model.state.mix.length, s.engine.tracks.size, s.model.state.playing, s.engine.playing]).toEqual([0, 0, false, false]);
  });

  it("unprimed removals and volume changes touch only the mix; the next priming takes the mix of then", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    s.model.removeMixTrack("t-pink");
    s.model.updateTrackVolume("t-528", Number.NaN);
    expect(summary(s.model.state.mix)).toEqual(["t-528 纯音 528Hz 0"]);
    expect(s.engine.addCalls).toBe(0);
    await s.model.togglePlay();
    expect([...s.engine.tracks]).toEqual([["t-528", 0]]);
  });

  it("a removal while priming loads that track does not leave it sounding", async () => {
    const s = fakeScreen({ record: stored, loadMs: 100 });
    await s.start();
    const play = s.model.togglePlay();
    await tick(50);
    s.model.removeMixTrack("t-pink");
    await tick(500);
    await play;
    expect([...s.engine.tracks.keys()]).toEqual(["t-528"]);
  });

  it("a failed add leaves the mix unchanged", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await expect(s.model.addSound("no_such_sound")).rejects.toThrow("Unknown sound: no_such_sound");
    expect(s.model.state.mix).toHaveLength(2);
    expect(s.model.state.playing).toBe(false);
  });
});

describe("engine rebuild", () => {
  it.each([true, false])("keeps track ids, volumes and the play state (playing: %s)", async (playing) => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await s.model.setPlayingState(playing);
    s.model.setMasterVolume(0.3);
    const old = s.engine;
    await s.model.rebuildEngine();
    expect(s.engines).toHaveLength(2);
    expect(old.disposed).toBe(true);
    expect([...s.engine.tracks]).toEqual([
      ["t-pink", 0.25],
      ["t-528", 0.07999999821186066],
    ]);
    expect([s.engine.level, s.engine.playing, s.model.state.playing, s.model.state.primed]).toEqual([0.3, playing, playing, true]);
  });

  it("does nothing while unprimed", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await s.model.rebuildEngine();
    expect(s.engines).toHaveLength(1);
  });

  it("follows a device change after 200 ms when primed with a mix, and never when unprimed", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    s.system.deviceChange();
    await tick(1000);
    expect(s.engines).toHaveLength(1);

    await s.model.togglePlay();
    await s.model.togglePlay();
    s.system.deviceChange();
    await tick(199);
    expect(s.engines).toHaveLength(1);
    await tick(1);
    expect(s.engines).toHaveLength(2);
    expect([s.engine.tracks.size, s.model.state.playing]).toEqual([2, false]);
  });

  it("waitForRebuild gives up after 2000 ms", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await s.model.togglePlay();
    s.engine.disposeNever = true;
    void s.model.rebuildEngine();
    let done = false;
    void s.model.waitForRebuild().then(() => (done = true));
    await tick(2000);
    expect(done).toBe(false);
    await tick(25);
    expect(done).toBe(true);
    expect(s.model.isRebuilding).toBe(true);
  });

  it("focus or visibility resumes output only while playing and not rebuilding", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    s.system.resume();
    expect(s.engine.ready).toBe(false);
    await s.model.togglePlay();
    s.engine.ready = false;
    s.system.resume();
    expect(s.engine.ready).toBe(true);
  });
});

describe("master volume", () => {
  it.each([
    [1.7, 1],
    [-0.2, 0],
    [0.25, 0.25],
  ])("%s sets %s on the screen and the engine", async (input, expected) => {
    const s = fakeScreen({ record: stored });
    await s.start();
    s.model.setMasterVolume(input);
    expect([s.model.state.masterVolume, s.engine.level]).toEqual([expected, expected]);
  });
});
