export { PresetOperations, type PresetPlayback, type PresetState } from "./operations";
export { defaultPresetName, newPresetId } from "./ids";
export { shownOrder } from "./order";
export { PresetRepublisher, presetsPayload, publishPresets, REPEAT_AFTER_MS } from "./publish";
export type { Preset, PresetTrack } from "./types";
export { PresetSection, type PresetSectionProps } from "./PresetSection";
