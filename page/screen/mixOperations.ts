import type { EngineSupervisor } from "./engineSupervisor";
import type { ScreenStore } from "./screenState";

/**
 * The user's changes to the mix and the master volume. Each acts on the
 * engine only once it is primed; before that the next priming builds the
 * engine from the mix of that moment.
 */
export class MixOperations {
  /** Sounds whose addition is under way, so a second click adds no second track. */
  private readonly additions = new Set<string>();

  constructor(
    private readonly store: ScreenStore,
    private readonly engines: EngineSupervisor,
  ) {}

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

  setMasterVolume(volume: number): void {
    if (Number.isNaN(volume)) return;
    const level = Math.min(1, Math.max(0, volume));
    this.store.set({ masterVolume: level });
    this.engines.current?.setGlobalVolume(level);
  }
}
