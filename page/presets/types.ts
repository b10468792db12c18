/** One sound of a saved mix; track ids are made afresh at every load. */
export interface PresetTrack {
  soundId: string;
  volume: number;
}

/** A named snapshot of the mix. */
export interface Preset {
  id: string;
  name: string;
  tracks: PresetTrack[];
  createdAt: number;
  updatedAt: number;
}
