import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { customMinutesValue, digitsOnly, formatPercent, formatRemaining } from "./format";
import type { PersistedState } from "./persistence";
import { sleepStatusText } from "./SleepTimerSection";
import { fakeScreen, tick } from "./testing/fakeScreen";

const T0 = 1_700_000_000_000;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => {
  vi.useRealTimers();
});

const record: PersistedState = {
  version: 1,
  globalVolume: 0.6,
  presets: [],
  mix: [{ trackId: "t1", soundId: "noise_pink", volume: 0.35 }],
};

const status = (s: ReturnType<typeof fakeScreen>) =>
  sleepStatusText(s.model.state.sleepRemainingMs, s.model.state.sleepFading);

describe("texts and values", () => {
  it.each([
    [0.125, "13%"],
    [0.07999999821186066, "8%"],
    [0.35, "35%"],
    [1, "100%"],
    [0, "0%"],
  ])("volume %s shows %s", (volume, text) => expect(formatPercent(volume)).toBe(text));

  it.each([
    [90 * 60_000, "90:00"],
    [1440 * 60_000, "1440:00"],
    [65_000, "1:05"],
    [899_999, "14:59"],
    [999, "0:00"],
    [-5, "0:00"],
  ])("%s ms remaining reads %s", (ms, text) => expect(formatRemaining(ms)).toBe(text));

  it.each([
    ["60", 60],
    ["0", 1],
    ["1", 1],
    ["1440", 1440],
    ["5000", 1440],
    ["007", 7],
    [" 45 ", 45],
    ["9".repeat(400), null],
    ["", null],
    ["1h30", null],
  ])("custom text %j starts %s", (text, minutes) => expect(customMinutesValue(text)).toBe(minutes));

  it("editing keeps only the digits", () => {
    expect(digitsOnly("1h30")).toBe("130");
    expect(digitsOnly("abc")).toBe("");
    expect(digitsOnly("１2")).toBe("2");
  });
});

describe("countdown", () => {
  it("shows the full time when set, then whole seconds once a second against the wall clock", async () => {
    const s = fakeScreen({ record });
    await s.start();
    expect(status(s)).toBe("未开启");
    s.model.startSleepTimer(15);
    expect(status(s)).toBe("剩余 15:00");
    const shown: string[] = [];
    s.model.subscribe((next, prev) => {
      if (next.sleepRemainingMs !== prev.sleepRemainingMs) shown.push(status(s));
    });
    await tick(250);
    expect(status(s)).toBe("剩余 14:59");
    await tick(2750);
    expect(shown).toEqual(["剩余 14:59", "剩余 14:58", "剩余 14:57"]);
  });

  it("a clamped custom value counts from 1440 minutes", async () => {
    const s = fakeScreen({ record });
    await s.start();
    s.model.startSleepTimer(customMinutesValue("5000")!);
    await tick(250);
    expect(status(s)).toBe("剩余 1439:59");
  });

  it("time that passes while the computer sleeps counts", async () => {
    const s = fakeScreen({ record });
    await s.start();
    await s.model.togglePlay();
    s.model.startSleepTimer(1);
    // The clock jumps past the deadline without the interval having run.
    vi.setSystemTime(T0 + 10 * 60_000);
    await tick(250);
    expect(status(s)).toBe("正在停止...");
  });

  it.each([
    ["paused", false, record.mix],
    ["with an empty mix", true, []],
  ])("running out while %s just switches off", async (_what, play, mix) => {
    const s = fakeScreen({ record: { ...record, mix } });
    await s.start();
    await s.model.setPlayingState(play);
    const levelsBefore = s.engine.levels.length;
    s.model.startSleepTimer(1);
    await tick(60_000);
    expect(status(s)).toBe("未开启");
    expect(s.model.state.sleepDeadline).toBeNull();
    expect([s.engine.levels.length, s.model.state.playing]).toEqual([levelsBefore, play]);
  });
});

/** Starts a one-minute timer on a playing mix and runs it to the first fade step. */
async function fading(masterVolume = 0.6) {
  const s = fakeScreen({ record: { ...record, globalVolume: masterVolume } });
  await s.start();
  await s.model.togglePlay();
  s.model.startSleepTimer(1);
  const fadeStart = Date.now() + 60_000;
  await tick(60_000);
  expect(status(s)).toBe("正在停止...");
  return { s, fadeStart };
}

describe("fade", () => {
  it("lowers the engine's level in 61 steps 166 ms apart, pauses and restores the level", async () => {
    const { s, fadeStart } = await fading();
    const engine = s.engine;
    const from = engine.levels.findIndex((l) => l.at === fadeStart);
    await tick(61 * 166);
    const steps = engine.levels.slice(from, from + 61);
    steps.forEach((step, i) => {
      expect(step.at).toBe(fadeStart + i * 166);
      expect(step.level).toBeCloseTo(0.6 - i * 0.01, 10);
    });
    expect(steps.at(-1)!.level).toBe(0);
    expect(engine.levels.slice(from + 61).map((l) => l.level)).toEqual([0.6]);
    expect([engine.playing, s.model.state.playing, s.model.state.masterVolume]).toEqual([false, false, 0.6]);
    expect(status(s)).toBe("未开启");
    await tick(500);
    expect(s.saved.at(-1)!.globalVolume).toBe(0.6);
  });

  it("with master volume 0 runs its full length at level 0, then pauses", async () => {
    const { s } = await fading(0);
    await tick(60 * 166);
    expect(s.model.state.playing).toBe(true);
    await tick(166);
    expect(s.model.state.playing).toBe(false);
    expect(new Set(s.engine.levels.map((l) => l.level))).toEqual(new Set([0]));
  });

  it("a pause by hand keeps the fade running to its end", async () => {
    const { s } = await fading();
    await s.model.togglePlay();
    await tick(5000);
    expect(status(s)).toBe("正在停止...");
    await tick(6000);
    expect([status(s), s.model.state.playing]).toEqual(["未开启", false]);
  });

  it("cancelling stops the fade at once, restores the master level and keeps playing", async () => {
    const { s } = await fading();
    await tick(20 * 166);
    s.model.cancelSleepTimer();
    expect(s.engine.level).toBe(0.6);
    expect(status(s)).toBe("未开启");
    const setsAfterCancel = s.engine.levels.length;
    s.model.startSleepTimer(30);
    await tick(15_000);
    expect(s.engine.levels).toHaveLength(setsAfterCancel);
    expect([s.model.state.playing, s.engine.playing]).toEqual([true, true]);
    // The abandoned fade did not switch off the timer started after the cancel.
    expect(status(s)).toBe("剩余 29:45");
  });

  it("ends at the master-volume setting of its end, not of its start", async () => {
    const { s } = await fading();
    await tick(10 * 166);
    s.model.setMasterVolume(0.3);
    await tick(51 * 166);
    expect(s.engine.level).toBe(0.3);
    expect(s.model.state.masterVolume).toBe(0.3);
  });

  it("acts on whichever engine is current at each step", async () => {
    const { s } = await fading();
    const first = s.engine;
    await tick(30 * 166 + 10);
    await s.model.rebuildEngine();
    const second = s.engine;
    expect(second).not.toBe(first);
    const firstSets = first.levels.length;
    await tick(31 * 166);
    expect(first.levels).toHaveLength(firstSets);
    const fadeOnSecond = second.levels.slice(1, -1).map((l) => l.level);
    expect(fadeOnSecond).toHaveLength(30);
    expect(fadeOnSecond[0]).toBeCloseTo(0.6 * (29 / 60), 10);
    expect(fadeOnSecond.at(-1)).toBe(0);
    expect([second.level, second.playing, s.model.state.playing]).toEqual([0.6, false, false]);
  });
});
