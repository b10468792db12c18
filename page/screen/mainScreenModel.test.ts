import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OUTPUT_WARM_UP_MS } from "./mainScreenModel";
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

  it("opens the audio output after settling, in the host only", async () => {
    const results = [];
    for (const inHost of [true, false]) {
      const s = fakeScreen({ record: stored, inHost });
      await s.start();
      const before = s.engine.warmedUp;
      await tick(OUTPUT_WARM_UP_MS);
      results.push([before, s.engine.warmedUp]);
    }
    expect(results).toEqual([
      [false, true],
      [false, false],
    ]);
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
