import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeScreen, storedRecord as stored, tick } from "./testing/fakeScreen";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
});

const summary = (mix: readonly { trackId: string; name: string; volume: number }[]) =>
  mix.map((t) => `${t.trackId} ${t.name} ${t.volume}`);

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

  it("a click asks for the sound's files before anything waits; a sound already in the mix is not asked for", async () => {
    const s = fakeScreen({ record: stored, loadMs: 300 });
    await s.start();
    const adding = s.model.addSound("noise_white");
    expect(s.engine.prefetched).toEqual(["noise_white"]);
    await tick(2000);
    await adding;
    await s.model.addSound("noise_white");
    expect(s.engine.prefetched).toEqual(["noise_white"]);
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
    expect([s.model.state.mix.length, s.engine.tracks.size, s.model.state.playing, s.engine.playing]).toEqual([
      0,
      0,
      false,
      false,
    ]);
  });

  it.each([true, false])(
    "undoing a clear (playing: %s) brings back the same tracks, order, volumes and play state, over what was added since",
    async (playing) => {
      const s = fakeScreen({ record: stored });
      await s.start();
      s.model.updateTrackVolume("t-528", 0.7);
      await s.model.setPlayingState(playing);
      const before = s.model.state.mix;
      await s.model.clearMix();
      await s.model.addSound("noise_brown");
      await s.model.restoreMix(before, playing);
      expect(s.model.state.mix).toEqual(before);
      expect([...s.engine.tracks]).toEqual(before.map((t) => [t.trackId, t.volume]));
      expect([s.model.state.playing, s.engine.playing]).toEqual([playing, playing]);
    },
  );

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

describe("master volume", () => {
  it("an unmute goes back to the last volume above silence, or to the default when the record started silent", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    s.model.setMasterVolume(0.3);
    s.model.setMasterVolume(0);
    s.model.unmute();
    expect([s.model.state.masterVolume, s.engine.level]).toEqual([0.3, 0.3]);
    s.model.unmute();
    expect(s.model.state.masterVolume).toBe(0.3);

    const silent = fakeScreen({ record: { ...stored, globalVolume: 0 } });
    await silent.start();
    silent.model.unmute();
    expect(silent.model.state.masterVolume).toBe(0.6);
  });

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
