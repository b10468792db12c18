import type { AddTrackOptions, MixTrack } from "../engine/types";
import type { ScreenStore } from "./screenState";

export const DEVICE_CHANGE_REBUILD_MS = 200;
export const REBUILD_WAIT_LIMIT_MS = 2000;

/** What the screen needs of an `AudioEngine`; tests hand in a fake. */
export interface ScreenEngine {
  prefetch(soundId: string): void;
  warmUp(): Promise<void>;
  ensureReady(): Promise<void>;
  setPlaying(playing: boolean): Promise<void>;
  setGlobalVolume(volume: number): void;
  hasTrack(trackId: string): boolean;
  addTrack(soundId: string, options?: AddTrackOptions): Promise<MixTrack>;
  removeTrack(trackId: string): void;
  setTrackVolume(trackId: string, volume: number): void;
  dispose(): Promise<void>;
}

/**
 * The screen's one current engine: primes it with the mix, plays and pauses
 * it, and replaces it by a rebuilt one. One rebuild runs at a time, and each
 * is one promise that the operations which must not act on a half-built
 * engine wait on.
 */
export class EngineSupervisor {
  private engine: ScreenEngine | null = null;
  /** Set while a rebuild runs; resolves, never rejects, when it has ended. */
  private rebuild: Promise<void> | null = null;
  private deviceTimer: ReturnType<typeof setTimeout> | undefined;
  /**
   * Whether the host sees a sound server. Without one the engine is left
   * alone: a context whose server died can hang any call that reaches it.
   */
  private outputAvailable = true;

  constructor(
    private readonly store: ScreenStore,
    private readonly createEngine: () => ScreenEngine,
  ) {}

  /** The engine in use now; a rebuild replaces it. */
  get current(): ScreenEngine | null {
    return this.engine;
  }

  get isRebuilding(): boolean {
    return this.rebuild !== null;
  }

  start(): void {
    this.engine = this.createEngine();
  }

  /** Opens the output ahead of the first play, once the screen has settled. */
  warmUp(): void {
    if (!this.outputAvailable) return;
    this.engine?.warmUp().catch(() => {});
  }

  dispose(): void {
    clearTimeout(this.deviceTimer);
    const engine = this.engine;
    this.engine = null;
    engine?.dispose().catch(() => {});
  }

  /**
   * Returns once no rebuild runs, or once more than the limit has passed:
   * a rebuild that hangs must not hold the screen for good. A rebuild that
   * starts as the awaited one ends is awaited too, within the same limit.
   */
  async waitForRebuild(): Promise<void> {
    if (!this.rebuild) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<true>((resolve) => {
      timer = setTimeout(() => resolve(true), REBUILD_WAIT_LIMIT_MS + 1);
    });
    try {
      while (this.rebuild !== null) {
        const gaveUp = await Promise.race([this.rebuild.then(() => false), limit]);
        if (gaveUp) return;
      }
    } finally {
      clearTimeout(timer);
    }
  }

  async primeEngine(): Promise<void> {
    await this.waitForRebuild();
    const engine = this.engine;
    if (!engine) return;
    await engine.ensureReady();
    engine.setGlobalVolume(this.store.state.masterVolume);
    for (const track of this.store.state.mix) {
      if (engine.hasTrack(track.trackId)) continue;
      await engine.addTrack(track.soundId, { trackId: track.trackId, volume: track.volume });
      // Removed from the mix while its sample loaded: the engine must not keep it.
      if (!this.inMix(track.trackId)) engine.removeTrack(track.trackId);
    }
    this.store.set({ primed: true });
  }

  /** The play and pause operation. */
  async setPlayingState(play: boolean): Promise<void> {
    await this.waitForRebuild();
    if (!this.engine) return;
    // Kept as the wish the output's return fulfils.
    if (!this.outputAvailable) return this.store.set({ playing: play });
    if (!this.store.state.primed) await this.primeEngine();
    const engine = this.engine;
    if (!engine) return;
    await engine.setPlaying(play);
    this.store.set({ playing: play });
  }

  /** Replaces the engine by a new one primed with the mix, in the play state of now. */
  async rebuildEngine(): Promise<void> {
    if (!this.engine || !this.store.state.primed || this.rebuild) return;
    let ended!: () => void;
    this.rebuild = new Promise((resolve) => (ended = resolve));
    try {
      await this.replaceEngine(this.engine);
    } finally {
      this.rebuild = null;
      ended();
    }
  }

  private async replaceEngine(old: ScreenEngine): Promise<void> {
    const wasPlaying = this.store.state.playing;
    const fresh = this.createEngine();
    this.engine = fresh;
    this.store.set({ primed: false });
    try {
      await old.dispose();
    } catch {
      // A context that fails to close is gone from our graph all the same.
    }
    await fresh.ensureReady();
    fresh.setGlobalVolume(this.store.state.masterVolume);
    for (const t of this.store.state.mix) await fresh.addTrack(t.soundId, { trackId: t.trackId, volume: t.volume });
    this.store.set({ primed: true });
    await fresh.setPlaying(wasPlaying);
    this.store.set({ playing: wasPlaying });
  }

  /** After the mix was replaced under a primed engine: it sounds the new mix, not the old one. */
  async syncWithMix(previous: readonly MixTrack[]): Promise<void> {
    const engine = this.engine;
    if (!engine) return;
    for (const track of previous) if (!this.inMix(track.trackId)) engine.removeTrack(track.trackId);
    for (const track of this.store.state.mix) {
      if (engine.hasTrack(track.trackId)) continue;
      try {
        await engine.addTrack(track.soundId, { trackId: track.trackId, volume: track.volume });
      } catch {
        continue; // a sample that cannot load stays silent, as on a normal play
      }
      if (!this.inMix(track.trackId)) engine.removeTrack(track.trackId);
    }
  }

  /** The audio devices changed: a primed mix moves to a new engine once the changes have settled. */
  onDeviceChange(): void {
    if (!this.outputAvailable || !this.store.state.primed || this.store.state.mix.length === 0) return;
    clearTimeout(this.deviceTimer);
    this.deviceTimer = setTimeout(() => void this.rebuildEngine().catch(() => {}), DEVICE_CHANGE_REBUILD_MS);
  }

  /** The system may suspend output behind our back; a focus or a look at the window wakes it. */
  resumeOutput(): void {
    if (!this.outputAvailable || !this.store.state.playing || this.rebuild) return;
    this.engine?.ensureReady().catch(() => {});
  }

  /**
   * The sound server went or came back. Back, the mix moves to a fresh
   * engine (the old one's context belongs to the server that went) in the
   * play state of now, so a mix that was playing plays again by itself.
   */
  setOutputAvailable(available: boolean): void {
    if (available === this.outputAvailable) return;
    this.outputAvailable = available;
    if (!available) return clearTimeout(this.deviceTimer);
    if (this.store.state.primed) void this.rebuildEngine().catch(() => {});
    else if (this.store.state.playing) void this.setPlayingState(true).catch(() => {});
  }

  private inMix(trackId: string): boolean {
    return this.store.state.mix.some((t) => t.trackId === trackId);
  }
}
