import type { MixTrack } from "../engine/types";
import type { Preset } from "../presets/types";
import { DEFAULT_MASTER_VOLUME } from "./persistence";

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
  /** Why the last save failed, until a save succeeds again. */
  saveError: string | null;
  /** Whether the host's sound server is there; the mix waits for it to come back. */
  outputAvailable: boolean;
  /** The backup the host kept of a store file it could not parse, named once in the status line. */
  storeBackup: string | null;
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
  saveError: null,
  outputAvailable: true,
  storeBackup: null,
};

export type StateListener = (state: ScreenState, previous: ScreenState) => void;

/**
 * The screen's one state, shared by the parts of the screen. It is replaced
 * synchronously on every change, so an operation that reads `state` after a
 * wait always sees the latest mix, playing flag, volume and primed flag: it
 * doubles as the current-value copies that asynchronous work must read.
 */
export class ScreenStore {
  state: ScreenState = initialScreenState;
  private readonly listeners = new Set<StateListener>();

  subscribe(listener: StateListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  set(patch: Partial<ScreenState>): void {
    const previous = this.state;
    const next = { ...previous, ...patch };
    this.state = next;
    for (const listener of [...this.listeners]) listener(next, previous);
  }
}
