import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PersistedState } from "./persistence";
import { fakeScreen, storedRecord as stored, tick } from "./testing/fakeScreen";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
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
    expect(s.model.state.storeBackup).toBeNull();
  });

  it("after a file the host kept as a backup, names the backup and saves the session to a fresh record", async () => {
    const backup = "sonavel.v1.json.unreadable-20261214-014500";
    const fresh: PersistedState = { version: 1, globalVolume: 0.6, presets: [], mix: [] };
    const s = fakeScreen({ record: fresh, inHost: true, unreadableBackup: backup });
    await s.start();
    await tick(0);
    expect(s.model.state.storeBackup).toBe(backup);
    s.model.setMasterVolume(0.2);
    await tick(500);
    expect(s.saved.at(-1)).toEqual({ ...fresh, globalVolume: 0.2 });
    expect(s.model.state.storeBackup).toBe(backup);
  });
});

describe("a save that fails", () => {
  it("says why until a save succeeds, and the screen keeps its state", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    await tick(500);
    expect(s.model.state.saveError).toBeNull();

    s.saving.failure =
      "failed to write store file sonavel.v1.json: cannot replace /data/sonavel.v1.json: Is a directory";
    s.model.updateTrackVolume("t-pink", 0.5);
    await tick(500);
    expect(s.model.state.saveError).toBe(s.saving.failure);
    expect(s.model.state.mix.find((t) => t.trackId === "t-pink")?.volume).toBe(0.5);

    s.saving.failure = null;
    s.model.updateTrackVolume("t-pink", 0.25);
    await tick(500);
    expect(s.model.state.saveError).toBeNull();
    expect(s.saved.at(-1)?.mix.find((t) => t.trackId === "t-pink")?.volume).toBe(0.25);
  });
});
