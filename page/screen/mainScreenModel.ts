import type { AddTrackOptions, MixTrack, SoundDefinition } from "../engine/types";
import { applyPresetTracks, deletePreset, loadPreset, savePreset, type PresetScreen } from "../presets/operations";
import type { Preset, PresetTrack } from "../presets/types";
import { FADE_STEP_MS, FADE_STEPS, MINUTE_MS, SLEEP_EVALUATION_MS } from "./format";
import { DEFAULT_MASTER_VOLUME, type PersistedState } from "./persistence";

export const SAVE_DEBOUNCE_MS = 500;
export const DEVICE_CHANGE_REBUILD_MS = 200;
export const REBUILD_WAIT_LIMIT_MS = 2000;
export const REBUILD_POLL_MS = 25;

/** What the screen needs of an `AudioEngine`; tests hand in a fake. */
export interface ScreenEngine {
  ensureReady(): Promise<void>;
  setPlaying(playing: boolean): Promise<void>;
  setGlobalVolume(volume: number): void;
  hasTrack(trackId: string): boolean;
  addTrack(soundId: string, options?: AddTrackOptions): Promise<MixTrack>;
  removeTrack(trackId: string): void;
  setTrackVolume(trackId: string, volume: number): void;
  dispose(): Promise<void>;
}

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
  inHost(): boolean;
  /** The start-up status call; answers whether the sound pack is installed. */
  querySoundsStatus(): Promise<boolean>;
  /** Subscribes to device, focus and visibility changes; returns the unsubscribe. */
  watchSystem(events: SystemEvents): () => void;
  /** The host's requests and the reports to it attach here; returns the detach. */
  connectHost(model: MainScreenModel): () => void;
}

export interface ScreenState {
  mix: readonly MixTrack[];
  playing: boolean;
  masterVolume: number;
  presets: readonly Preset[];
  selectedCategory: string;
  primed: boolean;
  stateLoaded: boolean;
  soundsInstalled: boolean;
  sleepDeadline: number | null;
  sleepRemainingMs: number | null;
  sleepFading: boolean;
}

export const initialScreenState: ScreenState = {
  mix: [],
  playing: false,
  masterVolume: DEFAULT_MASTER_VOLUME,
  presets: [],
  selectedCategory: "",
  primed: false,
  stateLoaded: false,
  // Nothing about the library is shown until the host has answered.
  soundsInstalled: true,
  sleepDeadline: null,
  sleepRemainingMs: null,
  sleepFading: false,
};

type Listener = (state: ScreenState, previous: ScreenState) => void;

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The state and operations of the main screen. The state is replaced
 * synchronously on every change, so an operation that reads `state` after a
 * wait always sees the latest mix, playing flag, volume and primed flag: it
 * doubles as the current-value copies that asynchronous work must read.
 */
export class MainScreenModel implements PresetScreen {
  state: ScreenState = initialScreenState;
  private engine: ScreenEngine | null = null;
  private rebuilding = false;
  private readonly additions = new Set<string>();
  private readonly listeners = new Set<Listener>();
  private readonly teardown: (() => void)[] = [];
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private deviceTimer: ReturnType<typeof setTimeout> | undefined;
  private countdown: ReturnType<typeof setInterval> | undefined;
  private lastShownSecond: number | null = null;
  private fadeGuard = false;
  /** Bumped when a fade is called off, so the running fade knows it is no longer wanted. */
  private fadeRun = 0;
  private readonly names: ReadonlyMap<string, string>;

  constructor(private readonly deps: ScreenDeps) {
    this.names = new Map(deps.sounds.map((s) => [s.id, s.name]));
  }

  get sounds(): readonly SoundDefinition[] {
    return this.deps.sounds;
  }

  /** Asked at every use: the host marks the page, and tests switch hosts. */
  get inHost(): boolean {
    return this.deps.inHost();
  }

  /** The engine in use now; a rebuild replaces it. */
  get currentEngine(): ScreenEngine | null {
    return this.engine;
  }

  get isRebuilding(): boolean {
    return this.rebuilding;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<ScreenState>): void {
    const previous = this.state;
    const next = { ...previous, ...patch };
    this.state = next;
    const recordChanged =
      next.mix !== previous.mix || next.presets !== previous.presets || !Object.is(next.masterVolume, previous.masterVolume);
    if (next.stateLoaded && (recordChanged || !previous.stateLoaded)) this.scheduleSave();
    for (const listener of [...this.listeners]) listener(next, previous);
  }

  start(): void {
    if (!this.state.selectedCategory) this.set({ selectedCategory: this.deps.firstCategory });
    this.engine = this.deps.createEngine(this.deps.sounds);
    const inHost = this.deps.inHost();
    if (inHost) {
      void this.deps.querySoundsStatus().then((installed) => this.set({ soundsInstalled: installed }));
    }
    this.teardown.push(
      this.deps.watchSystem({ deviceChange: () => this.onDeviceChange(), resume: () => this.resumeOutput() }),
    );
    this.loadPersistedState().then(
      (record) => this.applyRecord(record),
      () => {
        // Unreadable store: never save, so the file on disk is not overwritten.
      },
    );
    if (inHost) this.teardown.push(this.deps.connectHost(this));
  }

  dispose(): void {
    for (const undo of this.teardown.splice(0)) undo();
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    clearTimeout(this.deviceTimer);
    clearInterval(this.countdown);
    const engine = this.engine;
    this.engine = null;
    engine?.dispose().catch(() => {});
  }

  private applyRecord(record: PersistedState): void {
    this.engine?.setGlobalVolume(record.globalVolume);
    const mix: MixTrack[] = [];
    for (const t of record.mix) {
      const name = this.names.get(t.soundId);
      if (name !== undefined) mix.push({ trackId: t.trackId, soundId: t.soundId, name, volume: t.volume });
    }
    const previous = this.state.mix;
    this.set({ masterVolume: record.globalVolume, mix, presets: record.presets, stateLoaded: true });
    // Played before the record arrived (a tray request at start-up): the engine
    // must sound the restored mix, not the one it was primed with.
    if (this.state.primed) void this.syncEngineWithMix(previous);
  }

  private async syncEngineWithMix(previous: readonly MixTrack[]): Promise<void> {
    const engine = this.engine;
    if (!engine) return;
    const inMix = (trackId: string) => this.state.mix.some((t) => t.trackId === trackId);
    for (const track of previous) if (!inMix(track.trackId)) engine.removeTrack(track.trackId);
    for (const track of this.state.mix) {
      if (engine.hasTrack(track.trackId)) continue;
      try {
        await engine.addTrack(track.soundId, { trackId: track.trackId, volume: track.volume });
      } catch {
        continue; // a sample that cannot load stays silent, as on a normal play
      }
      if (!inMix(track.trackId)) engine.removeTrack(track.trackId);
    }
  }

  loadPersistedState(): Promise<PersistedState> {
    return this.deps.loadPersistedState();
  }

  savePersistedState(record: PersistedState): Promise<void> {
    return this.deps.savePersistedState(record).catch(() => {});
  }

  private scheduleSave(): void {
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => void this.saveNow(), SAVE_DEBOUNCE_MS);
  }

  private saveNow(): Promise<void> {
    this.saveTimer = undefined;
    const { masterVolume, presets, mix } = this.state;
    return this.savePersistedState({
      version: 1,
      globalVolume: masterVolume,
      presets: [...presets],
      mix: mix.map(({ trackId, soundId, volume }) => ({ trackId, soundId, volume })),
    });
  }

  /** Writes a change still waiting for its debounce at once; for a quit that would lose it. */
  flushSave(): Promise<void> {
    if (this.saveTimer === undefined) return Promise.resolve();
    clearTimeout(this.saveTimer);
    return this.saveNow();
  }

  selectCategory(category: string): void {
    this.set({ selectedCategory: category });
  }

  async waitForRebuild(): Promise<void> {
    const began = Date.now();
    while (this.rebuilding) {
      if (Date.now() - began > REBUILD_WAIT_LIMIT_MS) return;
      await delay(REBUILD_POLL_MS);
    }
  }

  async primeEngine(): Promise<void> {
    await this.waitForRebuild();
    const engine = this.engine;
    if (!engine) return;
    await engine.ensureReady();
    engine.setGlobalVolume(this.state.masterVolume);
    for (const track of this.state.mix) {
      if (engine.hasTrack(track.trackId)) continue;
      await engine.addTrack(track.soundId, { trackId: track.trackId, volume: track.volume });
      // Removed from the mix while its sample loaded: the engine must not keep it.
      if (!this.state.mix.some((t) => t.trackId === track.trackId)) engine.removeTrack(track.trackId);
    }
    this.set({ primed: true });
  }

  async setPlayingState(play: boolean): Promise<void> {
    await this.waitForRebuild();
    if (!this.engine) return;
    if (!this.state.primed) await this.primeEngine();
    const engine = this.engine;
    if (!engine) return;
    await engine.setPlaying(play);
    this.set({ playing: play });
  }

  togglePlay(): Promise<void> {
    return this.setPlayingState(!this.state.playing);
  }

  async addSound(soundId: string): Promise<void> {
    await this.waitForRebuild();
    if (this.state.mix.some((t) => t.soundId === soundId)) {
      if (!this.state.playing) await this.setPlayingState(true);
      return;
    }
    if (this.additions.has(soundId) || !this.engine) return;
    this.additions.add(soundId);
    try {
      if (!this.state.primed) await this.primeEngine();
      const engine = this.engine;
      if (!engine) return;
      const track = await engine.addTrack(soundId);
      this.set({ mix: [track, ...this.state.mix] });
    } finally {
      this.additions.delete(soundId);
    }
    if (!this.state.playing) await this.setPlayingState(true);
  }

  removeMixTrack(trackId: string): void {
    const engine = this.engine;
    if (!engine) return;
    if (this.state.primed) engine.removeTrack(trackId);
    this.set({ mix: this.state.mix.filter((t) => t.trackId !== trackId) });
  }

  updateTrackVolume(trackId: string, volume: number): void {
    const level = Number.isFinite(volume) ? volume : 0;
    this.set({ mix: this.state.mix.map((t) => (t.trackId === trackId ? { ...t, volume: level } : t)) });
    if (this.state.primed) this.engine?.setTrackVolume(trackId, level);
  }

  async clearMix(): Promise<void> {
    const engine = this.engine;
    if (this.state.primed && engine) for (const t of this.state.mix) engine.removeTrack(t.trackId);
    this.set({ mix: [] });
    if (this.state.playing) await this.setPlayingState(false);
  }

  setMasterVolume(volume: number): void {
    if (Number.isNaN(volume)) return;
    const level = Math.min(1, Math.max(0, volume));
    this.set({ masterVolume: level });
    this.engine?.setGlobalVolume(level);
  }

  /** After a successful install: the prompt goes, and an engine primed with the mix reloads it from the library. */
  async markSoundsInstalled(): Promise<void> {
    this.set({ soundsInstalled: true });
    if (this.state.mix.length > 0) await this.rebuildEngine();
  }

  async rebuildEngine(): Promise<void> {
    if (!this.engine || !this.state.primed || this.rebuilding) return;
    this.rebuilding = true;
    const wasPlaying = this.state.playing;
    try {
      const old = this.engine;
      const fresh = this.deps.createEngine(this.deps.sounds);
      this.engine = fresh;
      this.set({ primed: false });
      try {
        await old.dispose();
      } catch {
        // A context that fails to close is gone from our graph all the same.
      }
      await fresh.ensureReady();
      fresh.setGlobalVolume(this.state.masterVolume);
      for (const t of this.state.mix) await fresh.addTrack(t.soundId, { trackId: t.trackId, volume: t.volume });
      this.set({ primed: true });
      await fresh.setPlaying(wasPlaying);
      this.set({ playing: wasPlaying });
    } finally {
      this.rebuilding = false;
    }
  }

  private onDeviceChange(): void {
    if (!this.state.primed || this.state.mix.length === 0) return;
    clearTimeout(this.deviceTimer);
    this.deviceTimer = setTimeout(() => void this.rebuildEngine().catch(() => {}), DEVICE_CHANGE_REBUILD_MS);
  }

  /** The system may suspend output behind our back; a focus or a look at the window wakes it. */
  private resumeOutput(): void {
    if (!this.state.playing || this.rebuilding) return;
    this.engine?.ensureReady().catch(() => {});
  }

  // --- presets ---------------------------------------------------------------

  soundName(soundId: string): string | undefined {
    return this.names.get(soundId);
  }

  setPresets(presets: readonly Preset[]): void {
    this.set({ presets });
  }

  setMix(mix: readonly MixTrack[]): void {
    this.set({ mix });
  }

  removeEngineTrack(trackId: string): void {
    this.engine?.removeTrack(trackId);
  }

  savePreset(name: string): void {
    savePreset(this, name);
  }

  loadPreset(id: string): Promise<void> {
    return loadPreset(this, id);
  }

  deletePreset(id: string): void {
    deletePreset(this, id);
  }

  applyPresetTracks(tracks: readonly PresetTrack[]): Promise<void> {
    return applyPresetTracks(this, tracks);
  }

  // --- sleep timer -----------------------------------------------------------

  startSleepTimer(minutes: number): void {
    const duration = Math.max(1, Math.floor(minutes)) * MINUTE_MS;
    this.lastShownSecond = null;
    this.set({ sleepDeadline: Date.now() + duration, sleepRemainingMs: duration });
    clearInterval(this.countdown);
    this.evaluateSleepTimer();
    this.countdown = setInterval(() => this.evaluateSleepTimer(), SLEEP_EVALUATION_MS);
  }

  /** Also stops a running fade at once and gives the engine its master level back. */
  cancelSleepTimer(): void {
    if (this.fadeGuard) {
      this.fadeGuard = false;
      this.fadeRun++;
      this.engine?.setGlobalVolume(this.state.masterVolume);
    }
    this.clearSleepTimer();
  }

  private clearSleepTimer(): void {
    clearInterval(this.countdown);
    this.countdown = undefined;
    this.lastShownSecond = null;
    this.set({ sleepDeadline: null, sleepRemainingMs: null, sleepFading: false });
  }

  // Measured against the fixed deadline, so late ticks and system sleep never stretch the timer.
  private evaluateSleepTimer(): void {
    const deadline = this.state.sleepDeadline;
    if (deadline === null) return;
    const remaining = Math.max(0, deadline - Date.now());
    const second = Math.floor(remaining / 1000);
    if (second !== this.lastShownSecond) {
      this.lastShownSecond = second;
      this.set({ sleepRemainingMs: remaining });
    }
    if (remaining === 0 && !this.fadeGuard) void this.expireSleepTimer().catch(() => {});
  }

  private async expireSleepTimer(): Promise<void> {
    if (!this.state.playing || this.state.mix.length === 0) {
      this.clearSleepTimer();
      return;
    }
    this.fadeGuard = true;
    const run = ++this.fadeRun;
    const stillWanted = () => this.fadeRun === run;
    this.set({ sleepFading: true });
    const level = this.state.masterVolume;
    try {
      for (let i = 0; i <= FADE_STEPS; i++) {
        // Whichever engine is current: a rebuild mid-fade must not jump back to full level.
        this.engine?.setGlobalVolume(Math.max(0, level * (1 - i / FADE_STEPS)));
        await delay(FADE_STEP_MS);
        if (!stillWanted()) return;
      }
      await this.setPlayingState(false);
    } finally {
      if (stillWanted()) {
        this.fadeGuard = false;
        // The setting as it is now: a tray change during the fade must win.
        this.engine?.setGlobalVolume(this.state.masterVolume);
        this.clearSleepTimer();
      }
    }
  }
}
