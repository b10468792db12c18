export {
  AudioEngine,
  DEFAULT_GLOBAL_VOLUME,
  NOT_READY_MESSAGE,
  UNKNOWN_SOUND_PREFIX,
  VOLUME_RAMP_TIME_CONSTANT_S,
} from "./AudioEngine";
export { clampUnit } from "./clampUnit";
export { connectLfo, MIN_LFO_RATE_HZ } from "./lfo";
export type { Lfo } from "./lfo";
export { newTrackId } from "./newTrackId";
export { createNoiseBuffer, NOISE_BUFFER_SECONDS } from "./noiseBuffer";
export { loadAudioBuffer } from "./sampleLoader";
export { buildSourceGraph } from "./sourceGraph";
export { applyTremolo } from "./tremolo";
export type * from "./types";
