/**
 * The playing halo's breath: opacity 0.4 → 0.9 → 0.4 over 2 s, ease-in-out,
 * without end, in a few even steps of opacity per swell.
 *
 * Driven from one timer rather than a CSS animation: a running CSS animation
 * keeps the engine's frame clock ticking at the display rate even between
 * steps, and each card's animation starts when the card joins, so halos
 * added at different times step at different moments and every one of them
 * costs a repaint of its own. One timer sets one attribute on the grid, and
 * the style sheet gives each of its levels an opacity: every halo steps
 * together and nothing runs between steps. An attribute rather than an
 * inherited custom property: a custom property restyles the grid's whole
 * subtree at every step, and WebKitGTK's web process keeps memory from
 * each such restyle (hundreds of MiB an hour with the window shown).
 */

export const BREATH_PERIOD_MS = 2000;
export const BREATH_LOW = 0.4;
export const BREATH_HIGH = 0.9;
/** Steps of opacity per swell: each repaints every playing card, so as few as still read as a breath. */
export const BREATH_STEPS = 4;
/** The grid's attribute that holds the breath's level, 0 (low) to the steps per swell (high). */
export const BREATH_ATTRIBUTE = "data-breath";

export interface BreathStep {
  /** Where in the period the step is taken, in ms from the low point. */
  atMs: number;
  level: number;
  opacity: number;
}

/** The opacity the style sheet gives a level. */
export function breathLevelOpacity(level: number, stepsPerSwell = BREATH_STEPS): number {
  return BREATH_LOW + ((BREATH_HIGH - BREATH_LOW) * level) / stepsPerSwell;
}

// CSS ease-in-out: cubic-bezier(0.42, 0, 0.58, 1).
function easeInOutPoint(s: number): { x: number; y: number } {
  const u = 1 - s;
  return { x: 3 * u * u * s * 0.42 + 3 * u * s * s * 0.58 + s ** 3, y: 3 * u * s * s + s ** 3 };
}

/** The time (0..1) at which ease-in-out reaches progress y. */
function easeInOutTimeAt(y: number): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (easeInOutPoint(mid).y < y) lo = mid;
    else hi = mid;
  }
  return easeInOutPoint(lo).x;
}

/**
 * The period's steps, from the low point on: each level is taken when the
 * smooth curve passes half-way to it, so the stepped breath never strays
 * from the smooth one by more than half a step.
 */
export function breathSteps(stepsPerSwell = BREATH_STEPS): BreathStep[] {
  const half = BREATH_PERIOD_MS / 2;
  const step = (atMs: number, level: number) => ({ atMs, level, opacity: breathLevelOpacity(level, stepsPerSwell) });
  const steps: BreathStep[] = [step(0, 0)];
  for (let k = 1; k <= stepsPerSwell; k++) {
    steps.push(step(half * easeInOutTimeAt((k - 0.5) / stepsPerSwell), k));
  }
  for (let k = stepsPerSwell - 1; k >= 0; k--) {
    steps.push(step(half + half * easeInOutTimeAt((stepsPerSwell - k - 0.5) / stepsPerSwell), k));
  }
  return steps;
}

const STEPS = breathSteps();

/** The level and opacity at a time, and how long until they next change. */
export function breathAt(
  ms: number,
  steps: readonly BreathStep[] = STEPS,
): { level: number; opacity: number; nextInMs: number } {
  const phase = ((ms % BREATH_PERIOD_MS) + BREATH_PERIOD_MS) % BREATH_PERIOD_MS;
  let current = steps[0] ?? { atMs: 0, level: 0, opacity: BREATH_LOW };
  let next = BREATH_PERIOD_MS;
  for (const step of steps) {
    if (step.atMs > phase) {
      next = step.atMs;
      break;
    }
    current = step;
  }
  // Rounded up, so that the wake-up lands on the new step, not a hair before it.
  return { level: current.level, opacity: current.opacity, nextInMs: Math.max(1, Math.ceil(next - phase)) };
}

export interface BreathClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: BreathClock = {
  now: () => performance.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Breathes `target`'s halos until the returned function is called. Nothing
 * runs while the document is hidden; under reduced motion the halo keeps
 * the style sheet's still opacity.
 */
export function startBreath(target: HTMLElement, clock: BreathClock = realClock, doc: Document = document): () => void {
  if (typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches) return () => {};
  let timer: unknown;
  let shown = "";
  const tick = () => {
    timer = undefined;
    if (doc.visibilityState === "hidden") return;
    const { level, nextInMs } = breathAt(clock.now());
    if (String(level) !== shown) {
      shown = String(level);
      target.setAttribute(BREATH_ATTRIBUTE, shown);
    }
    timer = clock.setTimeout(tick, nextInMs);
  };
  const onVisibility = () => {
    if (timer !== undefined) clock.clearTimeout(timer);
    tick();
  };
  doc.addEventListener("visibilitychange", onVisibility);
  tick();
  return () => {
    doc.removeEventListener("visibilitychange", onVisibility);
    if (timer !== undefined) clock.clearTimeout(timer);
    target.removeAttribute(BREATH_ATTRIBUTE);
  };
}
