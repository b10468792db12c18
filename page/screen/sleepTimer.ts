import type { EngineSupervisor } from "./engineSupervisor";
import { FADE_STEP_MS, FADE_STEPS, MINUTE_MS, SLEEP_EVALUATION_MS } from "./format";
import type { ScreenStore } from "./screenState";

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Stops the mix after a chosen number of minutes: at the deadline a playing
 * mix fades to silence on the engine's master level alone and pauses, and
 * the engine gets the master-volume setting back.
 */
export class SleepTimer {
  private countdown: ReturnType<typeof setInterval> | undefined;
  private lastShownSecond: number | null = null;
  private fadeGuard = false;
  /** Bumped when a fade is called off, so the running fade knows it is no longer wanted. */
  private fadeRun = 0;

  constructor(
    private readonly store: ScreenStore,
    private readonly engines: EngineSupervisor,
  ) {}

  start(minutes: number): void {
    const duration = Math.max(1, Math.floor(minutes)) * MINUTE_MS;
    this.lastShownSecond = null;
    this.store.set({ sleepDeadline: Date.now() + duration, sleepRemainingMs: duration });
    clearInterval(this.countdown);
    this.evaluate();
    this.countdown = setInterval(() => this.evaluate(), SLEEP_EVALUATION_MS);
  }

  /** Also stops a running fade at once and gives the engine its master level back. */
  cancel(): void {
    if (this.fadeGuard) {
      this.fadeGuard = false;
      this.fadeRun++;
      this.engines.current?.setGlobalVolume(this.store.state.masterVolume);
    }
    this.clear();
  }

  dispose(): void {
    clearInterval(this.countdown);
  }

  private clear(): void {
    clearInterval(this.countdown);
    this.countdown = undefined;
    this.lastShownSecond = null;
    this.store.set({ sleepDeadline: null, sleepRemainingMs: null, sleepFading: false });
  }

  // Measured against the fixed deadline, so late ticks and system sleep never stretch the timer.
  private evaluate(): void {
    const deadline = this.store.state.sleepDeadline;
    if (deadline === null) return;
    const remaining = Math.max(0, deadline - Date.now());
    const second = Math.floor(remaining / 1000);
    if (second !== this.lastShownSecond) {
      this.lastShownSecond = second;
      this.store.set({ sleepRemainingMs: remaining });
    }
    if (remaining === 0 && !this.fadeGuard) void this.expire().catch(() => {});
  }

  private async expire(): Promise<void> {
    const { playing, mix } = this.store.state;
    if (!playing || mix.length === 0) {
      this.clear();
      return;
    }
    this.fadeGuard = true;
    const run = ++this.fadeRun;
    const stillWanted = () => this.fadeRun === run;
    this.store.set({ sleepFading: true });
    const level = this.store.state.masterVolume;
    try {
      for (let i = 0; i <= FADE_STEPS; i++) {
        // Whichever engine is current: a rebuild mid-fade must not jump back to full level.
        this.engines.current?.setGlobalVolume(Math.max(0, level * (1 - i / FADE_STEPS)));
        await delay(FADE_STEP_MS);
        if (!stillWanted()) return;
      }
      await this.engines.setPlayingState(false);
    } finally {
      if (stillWanted()) {
        this.fadeGuard = false;
        // The setting as it is now: a tray change during the fade must win.
        this.engines.current?.setGlobalVolume(this.store.state.masterVolume);
        this.clear();
      }
    }
  }
}
