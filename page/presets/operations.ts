import { clampUnit } from "../engine/clampUnit";
import type { MixTrack } from "../engine/types";
import { defaultPresetName, newPresetId } from "./ids";
import { publishPresets } from "./publish";
import type { Preset, PresetTrack } from "./types";

/** The screen's state as far as the preset operations read and replace it. */
export interface PresetState {
  readonly state: { readonly mix: readonly MixTrack[]; readonly presets: readonly Preset[]; readonly primed: boolean };
  set(patch: { mix?: readonly MixTrack[]; presets?: readonly Preset[] }): void;
}

/** A deleted preset and its place in the stored list, kept for an undo. */
export interface RemovedPreset {
  readonly preset: Preset;
  readonly index: number;
}

/** The engine's side of a load: the current engine, its rebuild and the play and pause operation. */
export interface PresetPlayback {
  readonly current: { removeTrack(trackId: string): void } | null;
  waitForRebuild(): Promise<void>;
  rebuildEngine(): Promise<void>;
  setPlayingState(play: boolean): Promise<void>;
}

/** Saving the mix as a preset, loading one back into the mix, deleting one. */
export class PresetOperations {
  /** Counts load requests: a load that a later one overtook stops at its next wait. */
  private loads = 0;

  constructor(
    private readonly screen: PresetState,
    private readonly playback: PresetPlayback,
    /** The catalogue name, or undefined for a sound the catalogue lacks. */
    private readonly soundName: (soundId: string) => string | undefined,
  ) {}

  save(name: string): void {
    const { mix, presets } = this.screen.state;
    if (mix.length === 0) return;
    const now = Date.now();
    const preset: Preset = {
      id: newPresetId(now),
      name: name.trim() || defaultPresetName(new Date(now)),
      tracks: mix.map(({ soundId, volume }) => ({ soundId, volume })),
      createdAt: now,
      updatedAt: now,
    };
    const next = [preset, ...presets];
    this.screen.set({ presets: next });
    publishPresets(next);
  }

  /**
   * Loads arriving in a burst (media keys, tray clicks) end on the last one asked
   * for: an earlier load that is still waiting gives way, so it can neither
   * replace the later mix nor announce its own preset after it.
   */
  async load(id: string): Promise<void> {
    const listed = this.screen.state.presets;
    const preset = listed.find((p) => p.id === id);
    if (!preset) return;
    const ticket = ++this.loads;
    const now = Date.now();
    // Touched in place, never moved: the tray lists presets in creation order.
    this.screen.set({ presets: listed.map((p) => (p.id === id ? { ...p, updatedAt: now } : p)) });
    const applied = await this.applyTracks(preset.tracks, () => ticket === this.loads);
    if (applied) publishPresets(listed, id);
  }

  /** Deletes at once; answers what an undo needs to put the preset back where it was. */
  delete(id: string): RemovedPreset | null {
    const { presets } = this.screen.state;
    const index = presets.findIndex((p) => p.id === id);
    if (index < 0) return null;
    const removed = { preset: presets[index]!, index };
    const next = presets.filter((p) => p.id !== id);
    this.screen.set({ presets: next });
    publishPresets(next);
    return removed;
  }

  /** Undoes a delete: the same preset at its old place in the stored order, unless one with its id is back. */
  restore({ preset, index }: RemovedPreset): void {
    const { presets } = this.screen.state;
    if (presets.some((p) => p.id === preset.id)) return;
    const next = [...presets];
    next.splice(Math.min(index, next.length), 0, preset);
    this.screen.set({ presets: next });
    publishPresets(next);
  }

  /**
   * Replaces the mix by fresh tracks of these sounds and plays it, or stops when none
   * is known; gives up at a wait after which `current` says no, and answers whether it ran to the end.
   */
  async applyTracks(tracks: readonly PresetTrack[], current: () => boolean = () => true): Promise<boolean> {
    const { screen, playback } = this;
    await playback.waitForRebuild();
    if (!current()) return false;
    const mix: MixTrack[] = [];
    for (const { soundId, volume } of tracks) {
      const name = this.soundName(soundId);
      if (name === undefined) continue;
      mix.push({ trackId: newPresetId(Date.now()), soundId, name, volume: clampUnit(volume) });
    }
    if (screen.state.primed) for (const t of screen.state.mix) playback.current?.removeTrack(t.trackId);
    screen.set({ mix });
    if (mix.length > 0) {
      await playback.rebuildEngine();
      if (!current()) return false;
      await playback.setPlayingState(true);
    } else {
      await playback.setPlayingState(false);
    }
    return current();
  }
}
