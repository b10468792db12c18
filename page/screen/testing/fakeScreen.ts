import { vi } from "vitest";
import { soundCatalogue } from "../../catalogue";
import type { AddTrackOptions, MixTrack } from "../../engine/types";
import type { ScreenEngine } from "../engineSupervisor";
import { MainScreenModel, type ScreenDeps, type SystemEvents } from "../mainScreenModel";
import type { PersistedState } from "../persistence";

const soundById = new Map(soundCatalogue.map((s) => [s.id, s]));
let nextId = 0;

/**
 * Keeps what a real engine keeps (tracks, levels, play state) and logs the
 * calls, with samples that take `loadMs` to "load" on the fake clock.
 */
export class FakeEngine implements ScreenEngine {
  readonly tracks = new Map<string, number>();
  /** Every master level set, with the fake clock's time. */
  readonly levels: { at: number; level: number }[] = [];
  ready = false;
  playing = false;
  disposed = false;
  loadMs = 0;
  disposeNever = false;
  /** How long disposing takes on the fake clock. */
  disposeMs = 0;
  addCalls = 0;
  readonly prefetched: string[] = [];

  get level(): number | undefined {
    return this.levels.at(-1)?.level;
  }

  warmedUp = false;

  async warmUp(): Promise<void> {
    this.warmedUp = true;
  }

  prefetch(soundId: string): void {
    this.prefetched.push(soundId);
  }

  async ensureReady(): Promise<void> {
    this.ready = true;
  }

  async setPlaying(playing: boolean): Promise<void> {
    this.playing = playing;
  }

  setGlobalVolume(volume: number): void {
    this.levels.push({ at: Date.now(), level: volume });
  }

  hasTrack(trackId: string): boolean {
    return this.tracks.has(trackId);
  }

  async addTrack(soundId: string, options?: AddTrackOptions): Promise<MixTrack> {
    this.addCalls++;
    const sound = soundById.get(soundId);
    if (!sound) throw new Error(`Unknown sound: ${soundId}`);
    if (!this.ready) throw new Error("Audio engine not ready. Call ensureReady() first.");
    if (this.loadMs) await new Promise((r) => setTimeout(r, this.loadMs));
    const trackId = options?.trackId ?? `new-${++nextId}`;
    const volume = options?.volume ?? sound.defaultVolume;
    this.tracks.set(trackId, volume);
    return { trackId, soundId, name: sound.name, volume };
  }

  removeTrack(trackId: string): void {
    this.tracks.delete(trackId);
  }

  setTrackVolume(trackId: string, volume: number): void {
    if (this.tracks.has(trackId)) this.tracks.set(trackId, volume);
  }

  dispose(): Promise<void> {
    this.disposed = true;
    this.tracks.clear();
    if (this.disposeNever) return new Promise(() => {});
    return this.disposeMs ? new Promise((resolve) => setTimeout(resolve, this.disposeMs)) : Promise.resolve();
  }
}

export interface FakeScreenOptions {
  /** What the store answers; an Error makes the read fail; a promise answers later. */
  record?: PersistedState | Error | Promise<PersistedState>;
  inHost?: boolean;
  loadMs?: number;
  /** The backup the host reports having kept of an unparsable store file. */
  unreadableBackup?: string;
}

export function fakeScreen(options: FakeScreenOptions = {}) {
  const engines: FakeEngine[] = [];
  const saved: PersistedState[] = [];
  // Set to a text: every save fails with it, as the host rejects.
  const saving = { failure: null as string | null };
  const calls: string[] = [];
  let system: SystemEvents | null = null;
  const record = options.record ?? { version: 1, globalVolume: 0.6, presets: [], mix: [] };
  const deps: ScreenDeps = {
    sounds: soundCatalogue,
    firstCategory: "Nature",
    createEngine: () => {
      calls.push("createEngine");
      const engine = new FakeEngine();
      engine.loadMs = options.loadMs ?? 0;
      engines.push(engine);
      return engine;
    },
    loadPersistedState: () => {
      calls.push("loadPersistedState");
      if (record instanceof Error) return Promise.reject(record);
      return Promise.resolve(record);
    },
    savePersistedState: async (r) => {
      if (saving.failure !== null) throw saving.failure;
      // As the store sees it: a copy, not the live objects.
      saved.push(JSON.parse(JSON.stringify(r)) as PersistedState);
    },
    unreadableStoreBackup: async () => options.unreadableBackup ?? null,
    inHost: () => options.inHost ?? false,
    querySoundsStatus: async () => {
      calls.push("querySoundsStatus");
      return true;
    },
    watchSystem: (events) => {
      calls.push("watchSystem");
      system = events;
      return () => {
        system = null;
      };
    },
    connectHost: () => {
      calls.push("connectHost");
      return () => {};
    },
  };
  const model = new MainScreenModel(deps);
  return {
    model,
    engines,
    saved,
    saving,
    calls,
    get engine(): FakeEngine {
      return engines.at(-1)!;
    },
    get system(): SystemEvents {
      if (!system) throw new Error("not watching");
      return system;
    },
    /** Starts the screen and lets the stored record arrive. */
    async start() {
      model.start();
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

export const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

/** A stored record with a mix of three tracks, one of a sound the catalogue no longer has. */
export const storedRecord: PersistedState = {
  version: 1,
  globalVolume: 0.45,
  presets: [{ id: "p1", name: "晚安", tracks: [{ soundId: "noise_pink", volume: 0.3 }], createdAt: 1, updatedAt: 2 }],
  mix: [
    { trackId: "t-pink", soundId: "noise_pink", volume: 0.25 },
    { trackId: "t-gone", soundId: "retired_sound", volume: 0.5 },
    { trackId: "t-528", soundId: "tone_528", volume: 0.07999999821186066 },
  ],
};
