import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EngineSupervisor } from "./engineSupervisor";
import { ScreenStore } from "./screenState";
import { FakeEngine, fakeScreen, storedRecord as stored, tick } from "./testing/fakeScreen";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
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
    expect([s.engine.level, s.engine.playing, s.model.state.playing, s.model.state.primed]).toEqual([
      0.3,
      playing,
      playing,
      true,
    ]);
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

/** The supervisor alone on a playing, primed mix of two tracks; each engine takes 100 ms to dispose. */
async function supervised() {
  const store = new ScreenStore();
  store.set({
    mix: [
      { trackId: "t-pink", soundId: "noise_pink", name: "粉噪声", volume: 0.25 },
      { trackId: "t-528", soundId: "tone_528", name: "纯音 528Hz", volume: 0.5 },
    ],
  });
  const engines: FakeEngine[] = [];
  let failNext = false;
  const supervisor = new EngineSupervisor(store, () => {
    const engine = new FakeEngine();
    engine.disposeMs = 100;
    if (failNext) engine.ensureReady = () => Promise.reject(new Error("no output device"));
    engines.push(engine);
    return engine;
  });
  supervisor.start();
  await supervisor.setPlayingState(true);
  return {
    store,
    supervisor,
    engines,
    failNextEngine: () => {
      failNext = true;
    },
  };
}

describe("the rebuild promise", () => {
  it("releases its waiters in their order the moment it ends, each seeing the new engine primed and playing", async () => {
    const { store, supervisor, engines } = await supervised();
    const seen: unknown[] = [];
    const rebuild = supervisor.rebuildEngine();
    for (const name of ["first", "second"]) {
      void supervisor.waitForRebuild().then(() => {
        const { primed, playing } = store.state;
        seen.push([name, supervisor.isRebuilding, supervisor.current === engines[1], primed, playing]);
      });
    }
    await tick(99);
    expect(seen).toEqual([]);
    await tick(1);
    expect(seen).toEqual([
      ["first", false, true, true, true],
      ["second", false, true, true, true],
    ]);
    await rebuild;
  });

  it("holds a waiter through a rebuild that follows at once, with one limit from the start of the wait", async () => {
    const { supervisor, engines } = await supervised();
    let released = -1;
    void supervisor.rebuildEngine().then(() => supervisor.rebuildEngine());
    const began = Date.now();
    void supervisor.waitForRebuild().then(() => (released = Date.now() - began));
    await tick(200);
    expect([released, engines.length, supervisor.isRebuilding]).toEqual([200, 3, false]);

    // The second rebuild of the next pair hangs: the wait ends 2000 ms after it began, not after the second began.
    void supervisor.rebuildEngine().then(() => {
      engines[3]!.disposeNever = true;
      return supervisor.rebuildEngine();
    });
    const again = Date.now();
    void supervisor.waitForRebuild().then(() => (released = Date.now() - again));
    await tick(2000);
    expect([released, engines.length]).toEqual([200, 5]);
    await tick(1);
    expect([released, supervisor.isRebuilding]).toEqual([2001, true]);
  });

  it("a failed rebuild releases its waiters and leaves the new engine current and unprimed", async () => {
    const { store, supervisor, engines, failNextEngine } = await supervised();
    failNextEngine();
    const rebuild = supervisor.rebuildEngine();
    let released = false;
    void supervisor.waitForRebuild().then(() => (released = true));
    const failed = expect(rebuild).rejects.toThrow("no output device");
    await tick(100);
    await failed;
    expect([released, supervisor.isRebuilding, supervisor.current === engines[1], store.state.primed]).toEqual([
      true,
      false,
      true,
      false,
    ]);
    // The next play primes the new engine afresh.
    engines[1]!.ensureReady = FakeEngine.prototype.ensureReady;
    await supervisor.setPlayingState(true);
    expect([store.state.primed, engines[1]!.tracks.size, engines[1]!.playing]).toEqual([true, 2, true]);
  });
});

describe("a sound server that goes and comes back", () => {
  it.each([
    { pausedWhileAway: false, playingAfter: true },
    { pausedWhileAway: true, playingAfter: false },
  ])("leaves the engine alone while away and plays the wish of now on a fresh one (%o)", async (c) => {
    const { store, supervisor, engines } = await supervised();
    supervisor.setOutputAvailable(false);
    if (c.pausedWhileAway) await supervisor.setPlayingState(false);
    // Neither a device change nor a focus reaches the old engine.
    engines[0]!.ready = false;
    supervisor.onDeviceChange();
    supervisor.resumeOutput();
    await tick(1000);
    expect([engines.length, engines[0]!.playing, engines[0]!.ready, store.state.playing]).toEqual([
      1,
      true,
      false,
      c.playingAfter,
    ]);

    supervisor.setOutputAvailable(true);
    await tick(100);
    expect(engines).toHaveLength(2);
    expect([engines[0]!.disposed, engines[1]!.tracks.size, engines[1]!.playing, store.state.playing]).toEqual([
      true,
      2,
      c.playingAfter,
      c.playingAfter,
    ]);
  });

  it("with none at start, keeps a play for the server's arrival and then primes and plays", async () => {
    const s = fakeScreen({ record: stored });
    await s.start();
    s.model.setOutputAvailable(false);
    await s.model.togglePlay();
    expect([s.model.state.playing, s.model.state.outputAvailable, s.engine.ready, s.engine.tracks.size]).toEqual([
      true,
      false,
      false,
      0,
    ]);
    s.model.setOutputAvailable(true);
    await tick(100);
    expect([s.model.state.outputAvailable, s.engine.playing, s.engine.tracks.size, s.model.state.primed]).toEqual([
      true,
      true,
      2,
      true,
    ]);
  });
});
