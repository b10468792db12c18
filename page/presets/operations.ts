import { clampUnit } from "../engine/clampUnit";
import type { MixTrack } from "../engine/types";
import { defaultPresetName, newPresetId } from "./ids";
import { publishPresets } from "./publish";
import type { Preset, PresetTrack } from "./types";

/** What the preset operations need of the main screen. */
export interface PresetScreen {
  readonly state: { readonly mix: readonly MixTrack[]; readonly presets: readonly Preset[]; readonly primed: boolean };
  /** The catalogue name, or undefined for a sound the catalogue lacks. */
  soundName(soundId: string): string | undefined;
  setPresets(presets: readonly Preset[]): void;
  setMix(mix: readonly MixTrack[]): void;
  removeEngineTrack(trackId: string): void;
  waitForRebuild(): Promise<void>;
  rebuildEngine(): Promise<void>;
  setPlayingState(play: boolean): Promise<void>;
}

export function savePreset(screen: PresetScreen, name: string): void {
  const { mix, presets } = screen.state;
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
  screen.setPresets(next);
  publishPresets(next);
}

export async function loadPreset(screen: PresetScreen, id: string): Promise<void> {
  const listed = screen.state.presets;
  const preset = listed.find((p) => p.id === id);
  if (!preset) return;
  const now = Date.now();
  // Touched in place, never moved: the tray lists presets in creation order.
  screen.setPresets(listed.map((p) => (p.id === id ? { ...p, updatedAt: now } : p)));
  await applyPresetTracks(screen, preset.tracks);
  publishPresets(listed, id);
}

export function deletePreset(screen: PresetScreen, id: string): void {
  const { presets } = screen.state;
  if (!presets.some((p) => p.id === id)) return;
  const next = presets.filter((p) => p.id !== id);
  screen.setPresets(next);
  publishPresets(next);
}

export async function applyPresetTracks(screen: PresetScreen, tracks: readonly PresetTrack[]): Promise<void> {
  await screen.waitForRebuild();
  const mix: MixTrack[] = [];
  for (const { soundId, volume } of tracks) {
    const name = screen.soundName(soundId);
    if (name === undefined) continue;
    mix.push({ trackId: newPresetId(Date.now()), soundId, name, volume: clampUnit(volume) });
  }
  if (screen.state.primed) for (const t of screen.state.mix) screen.removeEngineTrack(t.trackId);
  screen.setMix(mix);
  if (mix.length > 0) {
    await screen.rebuildEngine();
    await screen.setPlayingState(true);
  } else {
    await screen.setPlayingState(false);
  }
}
