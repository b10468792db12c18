import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  BREATH_ATTRIBUTE,
  BREATH_STEPS,
  breathAt,
  breathLevelOpacity,
  breathSteps,
  startBreath,
  type BreathClock,
} from "./haloBreath";

describe("the breath's steps", () => {
  it("follow ease-in-out: seven steps per swell land where the curve passes half-way", () => {
    // Percent of the period, read off the smooth curve by hand.
    const expected = [0, 9.4, 16, 20.8, 25, 29.2, 34, 40.6, 59.4, 66, 70.8, 75, 79.2, 84, 90.6];
    const steps = breathSteps(7);
    expect(steps.map((s) => Math.round(s.atMs / 2) / 10)).toEqual(expected);
    const levels = [...Array(8).keys(), ...[6, 5, 4, 3, 2, 1, 0]];
    expect(steps.map((s) => s.level)).toEqual(levels);
    expect(steps.map((s) => s.opacity)).toEqual(levels.map((k) => 0.4 + (0.5 * k) / 7));
  });

  it("each level has its opacity in the style sheet", () => {
    const css = readFileSync(new URL("../style.css", import.meta.url), "utf8");
    const rule = /\.soundGrid\[data-breath="(\d+)"\] \.soundCardPlaying::after \{\s*opacity: ([\d.]+);\s*\}/g;
    const inSheet = [...css.matchAll(rule)].map((m) => [Number(m[1]), Number(m[2])]);
    const levels = [...Array(BREATH_STEPS + 1).keys()];
    expect(inSheet).toEqual(levels.map((k) => [k, Number(breathLevelOpacity(k).toFixed(3))]));
  });

  it.each([
    [0, 0.4, 246],
    [1000, 0.9, 246],
    [1999, 0.4, 1],
    [2000 * 9 + 1000, 0.9, 246],
  ])("at %i ms the halo is at %f and changes %i ms later", (ms, opacity, next) => {
    const at = breathAt(ms);
    expect(at.opacity).toBeCloseTo(opacity, 6);
    expect(at.nextInMs).toBeCloseTo(next, -1);
  });
});

class FakeClock implements BreathClock {
  time = 0;
  pending: { at: number; callback: () => void }[] = [];
  now = () => this.time;
  setTimeout = (callback: () => void, ms: number) => {
    const entry = { at: this.time + ms, callback };
    this.pending.push(entry);
    return entry;
  };
  clearTimeout = (handle: unknown) => {
    this.pending = this.pending.filter((p) => p !== handle);
  };
  advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      this.pending.sort((a, b) => a.at - b.at);
      const next = this.pending[0];
      if (!next || next.at > end) break;
      this.pending.shift();
      this.time = next.at;
      next.callback();
    }
    this.time = end;
  }
}

function fakeDocument() {
  const listeners = new Set<() => void>();
  return {
    visibilityState: "visible" as DocumentVisibilityState,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    fire() {
      for (const l of listeners) l();
    },
    listeners,
  };
}

describe("startBreath", () => {
  it("steps one attribute, wakes only at steps, sleeps while hidden and cleans up", () => {
    const clock = new FakeClock();
    const values: string[] = [];
    const attributes = new Map<string, string>();
    const target = {
      setAttribute: (k: string, v: string) => {
        attributes.set(k, v);
        values.push(v);
      },
      removeAttribute: (k: string) => attributes.delete(k),
    } as unknown as HTMLElement;
    const doc = fakeDocument();
    const stop = startBreath(target, clock, doc as unknown as Document);

    clock.advance(2000);
    // One write per step of the period, none in between, none twice.
    const steps = breathSteps();
    expect(values).toHaveLength(steps.length);
    expect(new Set(values).size).toBe((steps.length - 1) / 2 + 1);
    expect(values.every((v, i) => i === 0 || v !== values[i - 1])).toBe(true);

    doc.visibilityState = "hidden";
    doc.fire();
    const seen = values.length;
    clock.advance(10_000);
    expect(values).toHaveLength(seen);
    expect(clock.pending).toHaveLength(0);

    doc.visibilityState = "visible";
    clock.advance(1000);
    doc.fire();
    expect(values).toHaveLength(seen + 1);
    expect(clock.pending).toHaveLength(1);

    stop();
    expect(clock.pending).toHaveLength(0);
    expect(doc.listeners.size).toBe(0);
    expect(attributes.has(BREATH_ATTRIBUTE)).toBe(false);
  });
});
