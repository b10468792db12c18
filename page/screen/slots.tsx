// Regions that their own work fills in; the screen already places them.
import type { MixTrack } from "../engine/types";
import type { Preset } from "../presets/types";
import type { MainScreenModel, ScreenState } from "./mainScreenModel";

export interface DownloadPromptSlotProps {
  model: MainScreenModel;
  state: ScreenState;
}

/** Above the layout, inside the host, while the sound pack is missing. */
export function DownloadPromptSlot(_props: DownloadPromptSlotProps) {
  return null;
}

export interface PresetSectionSlotProps {
  tracks: readonly MixTrack[];
  presets: readonly Preset[];
  onSavePreset: (name: string) => void;
  onLoadPreset: (id: string) => void;
  onDeletePreset: (id: string) => void;
}

/** In the mixer panel, between the transport and the sleep timer. */
export function PresetSectionSlot(_props: PresetSectionSlotProps) {
  return null;
}
