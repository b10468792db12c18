import type { MixTrack, SoundDefinition } from "../engine/types";
import { PresetOperations, type RemovedPreset } from "../presets/operations";
import { Autosave } from "./autosave";
import { EngineSupervisor, type ScreenEngine } from "./engineSupervisor";
import { MixOperations } from "./mixOperations";
import type { PersistedState } from "./persistence";
import { ScreenStore, type ScreenState, type StateListener } from "./screenState";
import { SleepTimer } from "./sleepTimer";

/** After the first paint and the stored state: opening the output then delays nothing the user sees. */
export const OUTPUT_WARM_UP_MS = 500;

export interface SystemEvents {
  deviceChange(): void;
  /** The window gained the focus or the document became visible. */
  resume(): void;
}

export interface ScreenDeps {
  sounds: readonly SoundDefinition[];
  firstCategory: string;
  createEngine(sounds: readonly SoundDefinition[]): ScreenEngine;
  loadPersistedState(): Promise<PersistedState>;
  savePersistedState(record: PersistedState): Promise<void>;
  /** The backup kept of a store file that could not be parsed, or null. */
  unreadableStoreBackup(): Promise<string | null>;
  inHost(): boolean;
  /** The start-up status call; answers whether the sound pack is installed. */
  querySoundsStatus(): Promise<boolean>;
  /** Subscribes to device, focus and visibility changes; returns the unsubscribe. */
  watchSystem(events: SystemEvents): () => void;
  /** The host's requests and the reports to it attach here; returns the detach. */
  connectHost(model: MainScreenModel): () => void;
}

/**
 * The main screen: one state, and the parts that act on it (the engine
 * supervisor, the mix operations, the autosave, the sleep timer and the
 * presets), started and ended together. Its operations are the ones that
 * the components and the host's requests call.
 */
export class MainScreenModel {
  private readonly store = new ScreenStore();
  private readonly engines: EngineSupervisor;
  private readonly mixer: MixOperations;
  private readonly autosave: Autosave;
  private readonly sleepTimer: SleepTimer;
  private readonly presets: PresetOperations;
  private readonly names: ReadonlyMap<string, string>;
  private readonly teardown: (() => void)[] = [];

  constructor(private readonly deps: ScreenDeps) {
    this.names = new Map(deps.sounds.map((s) => [s.id, s.name]));
    this.engines = new EngineSupervisor(this.store, () => deps.createEngine(deps.sounds));
    this.mixer = new MixOperations(this.store, this.engines);
    this.autosave = new Autosave(this.store, (record) => deps.savePersistedState(record));
    this.sleepTimer = new SleepTimer(this.store, this.engines);
    this.presets = new PresetOperations(this.store, this.engines, (soundId) => this.names.get(soundId));
  }

  get state(): ScreenState {
    return this.store.state;
  }

  get sounds(): readonly SoundDefinition[] {
    return this.deps.sounds;
  }

  /** Asked at every use: the host marks the page, and tests switch hosts. */
  get inHost(): boolean {
    return this.deps.inHost();
  }

  get isRebuilding(): boolean {
    return this.engines.isRebuilding;
  }

  subscribe(listener: StateListener): () => void {
    return this.store.subscribe(listener);
  }

  start(): void {
    if (!this.state.selectedCategory) this.store.set({ selectedCategory: this.deps.firstCategory });
    this.engines.start();
    const inHost = this.deps.inHost();
    if (inHost) {
      void this.deps.querySoundsStatus().then((installed) => this.store.set({ soundsInstalled: installed }));
    }
    this.teardown.push(
      this.deps.watchSystem({
        deviceChange: () => this.engines.onDeviceChange(),
        resume: () => this.engines.resumeOutput(),
      }),
    );
    this.deps.loadPersistedState().then(
      (record) => {
        this.restore(record);
        if (inHost) void this.announceBackup();
      },
      () => {
        // A store the host could not read at all: never save, so the file is not overwritten.
      },
    );
    if (inHost) this.teardown.push(this.deps.connectHost(this));
    // In the host only: a browser keeps audio closed until the user acts.
    if (inHost) {
      const warmUp = setTimeout(() => this.engines.warmUp(), OUTPUT_WARM_UP_MS);
      this.teardown.push(() => clearTimeout(warmUp));
    }
  }

  dispose(): void {
    for (const undo of this.teardown.splice(0)) undo();
    this.autosave.dispose();
    this.sleepTimer.dispose();
    this.engines.dispose();
  }

  private async announceBackup(): Promise<void> {
    try {
      const backup = await this.deps.unreadableStoreBackup();
      if (backup !== null) this.store.set({ storeBackup: backup });
    } catch {
      // An older host without backups: nothing to say.
    }
  }

  private restore(record: PersistedState): void {
    this.engines.current?.setGlobalVolume(record.globalVolume);
    const mix: MixTrack[] = [];
    for (const t of record.mix) {
      const name = this.names.get(t.soundId);
      if (name !== undefined) mix.push({ trackId: t.trackId, soundId: t.soundId, name, volume: t.volume });
    }
    const previous = this.state.mix;
    this.store.set({ masterVolume: record.globalVolume, mix, presets: record.presets, stateLoaded: true });
    // Played before the record arrived (a tray request at start-up): the engine
    // must sound the restored mix, not the one it was primed with.
    if (this.state.primed) void this.engines.syncWithMix(previous);
  }

  selectCategory(category: string): void {
    this.store.set({ selectedCategory: category });
  }

  /** After a successful install: the prompt goes, and an engine primed with the mix reloads it from the library. */
  async markSoundsInstalled(): Promise<void> {
    this.store.set({ soundsInstalled: true });
    if (this.state.mix.length > 0) await this.engines.rebuildEngine();
  }

  // --- playback and the engine ----------------------------------------------

  setPlayingState(play: boolean): Promise<void> {
    return this.engines.setPlayingState(play);
  }

  togglePlay(): Promise<void> {
    return this.engines.setPlayingState(!this.state.playing);
  }

  rebuildEngine(): Promise<void> {
    return this.engines.rebuildEngine();
  }

  /** The host's word on the sound server: the screen says it, the engine waits for it. */
  setOutputAvailable(available: boolean): void {
    this.store.set({ outputAvailable: available });
    this.engines.setOutputAvailable(available);
  }

  waitForRebuild(): Promise<void> {
    return this.engines.waitForRebuild();
  }

  // --- the mix --------------------------------------------------------------

  addSound(soundId: string): Promise<void> {
    return this.mixer.addSound(soundId);
  }

  removeMixTrack(trackId: string): void {
    this.mixer.removeMixTrack(trackId);
  }

  updateTrackVolume(trackId: string, volume: number): void {
    this.mixer.updateTrackVolume(trackId, volume);
  }

  clearMix(): Promise<void> {
    return this.mixer.clearMix();
  }

  /** Undoes 清除. */
  restoreMix(mix: readonly MixTrack[], playing: boolean): Promise<void> {
    return this.mixer.restoreMix(mix, playing);
  }

  setMasterVolume(volume: number): void {
    this.mixer.setMasterVolume(volume);
  }

  unmute(): void {
    this.mixer.unmute();
  }

  /** Writes a change still waiting for its debounce at once; for a quit that would lose it. */
  flushSave(): Promise<void> {
    return this.autosave.flush();
  }

  // --- presets and the sleep timer ------------------------------------------

  savePreset(name: string): void {
    this.presets.save(name);
  }

  loadPreset(id: string): Promise<void> {
    return this.presets.load(id);
  }

  deletePreset(id: string): RemovedPreset | null {
    return this.presets.delete(id);
  }

  restorePreset(removed: RemovedPreset): void {
    this.presets.restore(removed);
  }

  startSleepTimer(minutes: number): void {
    this.sleepTimer.start(minutes);
  }

  cancelSleepTimer(): void {
    this.sleepTimer.cancel();
  }
}
