import type { MixTrack } from "../engine/types";
import type { EngineSupervisor } from "./engineSupervisor";
import { DEFAULT_MASTER_VOLUME } from "./persistence";
import type { ScreenStore } from "./screenState";

/**
 * The user's changes to the mix and the master volume. Each acts on the
 * engine only once it is primed; before that the next priming builds the
 * engine from the mix of that moment.
 */
export class MixOperations {
  /** Sounds whose addition is under way, so a second click adds no second track. */
  private readonly additions = new Set<string>();
  /** The last master volume above silence, which an unmute goes back to. */
  private audible = DEFAULT_MASTER_VOLUME;

  constructor(
    private readonly store: ScreenStore,
    private readonly engines: EngineSupervisor,
  ) {
    // Watched, not set here alone: the stored record and the host's requests change the volume too.
    store.subscribe((next) => {
      if (next.masterVolume > 0) this.audible = next.masterVolume;
    });
  }

  async addSound(soundId: string): Promise<void> {
    const { store, engines } = this;
    if (!store.state.mix.some((t) => t.soundId === soundId)) engines.current?.prefetch(soundId);
    await engines.waitForRebuild();
    if (store.state.mix.some((t) => t.soundId === soundId)) {
      if (!store.state.playing) await engines.setPlayingState(true);
      return;
    }
    if (this.additions.has(soundId) || !engines.current) return;
    this.additions.add(soundId);
    try {
      if (!store.state.primed) await engines.primeEngine();
      const engine = engines.current;
      if (!engine) return;
      const track = await engine.addTrack(soundId);
      store.set({ mix: [track, ...store.state.mix] });
    } finally {
      this.additions.delete(soundId);
    }
    if (!store.state.playing) await engines.setPlayingState(true);
  }

  removeMixTrack(trackId: string): void {
    const engine = this.engines.current;
    if (!engine) return;
    if (this.store.state.primed) engine.removeTrack(trackId);
    this.store.set({ mix: this.store.state.mix.filter((t) => t.trackId !== trackId) });
  }

  updateTrackVolume(trackId: string, volume: number): void {
    const level = Number.isFinite(volume) ? volume : 0;
    this.store.set({ mix: this.store.state.mix.map((t) => (t.trackId === trackId ? { ...t, volume: level } : t)) });
    if (this.store.state.primed) this.engines.current?.setTrackVolume(trackId, level);
  }

  async clearMix(): Promise<void> {
    const engine = this.engines.current;
    if (this.store.state.primed && engine) for (const t of this.store.state.mix) engine.removeTrack(t.trackId);
    this.store.set({ mix: [] });
    if (this.store.state.playing) await this.engines.setPlayingState(false);
  }

  /**
   * Undoes a clear: the mix as it was (same tracks, order and volumes) in the
   * play state it had, replacing whatever was added since.
   */
  async restoreMix(mix: readonly MixTrack[], playing: boolean): Promise<void> {
    await this.engines.waitForRebuild();
    const previous = this.store.state.mix;
    this.store.set({ mix });
    if (this.store.state.primed) await this.engines.syncWithMix(previous);
    if (this.store.state.playing !== playing) await this.engines.setPlayingState(playing);
  }

  /** Back to the volume the mix had before it went silent. */
  unmute(): void {
    if (this.store.state.masterVolume === 0) this.setMasterVolume(this.audible);
  }

  setMasterVolume(volume: number): void {
    if (Number.isNaN(volume)) return;
    const level = Math.min(1, Math.max(0, volume));
    this.store.set({ masterVolume: level });
    this.engines.current?.setGlobalVolume(level);
  }
}
