import { emit, isInHost, type UiPresetsPayload } from "../bridge";
import type { Preset } from "./types";

/** Reduced to ids and names: the tracks never leave the page. */
export function presetsPayload(presets: readonly Preset[], selectedId: string | null = null): UiPresetsPayload {
  return { presets: presets.map(({ id, name }) => ({ id, name })), selectedId };
}

export function publishPresets(presets: readonly Preset[], selectedId?: string): void {
  if (!isInHost()) return;
  emit("ui://presets", presetsPayload(presets, selectedId ?? null));
}

/** After every change of the list it goes out at once, and again these many ms later. */
export const REPEAT_AFTER_MS = [300, 800, 1800] as const;

/**
 * Repeats each list a few times, because the tray may not be listening yet at
 * start-up and a lost event is never retried otherwise. A newer list
 * supersedes the repetitions of an older one.
 */
export class PresetRepublisher {
  private timers: ReturnType<typeof setTimeout>[] = [];

  restart(presets: readonly Preset[]): void {
    this.cancel();
    publishPresets(presets);
    this.timers = REPEAT_AFTER_MS.map((ms) => setTimeout(() => publishPresets(presets), ms));
  }

  cancel(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers = [];
  }
}
