// Declarative descriptions of how each sound is made, and the records the
// engine hands to its callers.

export type Waveform = "sine" | "square" | "sawtooth" | "triangle";

export type NoiseColor = "white" | "pink" | "brown";

export interface TremoloSpec {
  rateHz: number;
  /** Fraction (0..1) by which the level dips at the bottom of each cycle. */
  depth: number;
}

export interface FilterSpec {
  type: BiquadFilterType;
  frequencyHz: number;
  q?: number;
}

export interface LfoFilterSpec {
  type: BiquadFilterType;
  baseHz: number;
  q?: number;
  rateHz: number;
  depthHz: number;
}

export interface FileSourceSpec {
  kind: "file";
  /** Catalogue path such as "/sounds/nature/river.mp3". */
  path: string;
}

export interface MixPart {
  /** Linear factor, deliberately unclamped so a part can be boosted. */
  gain: number;
  source: SourceSpec;
}

export interface MixSourceSpec {
  kind: "mix";
  parts: MixPart[];
}

export interface OscillatorSourceSpec {
  kind: "oscillator";
  waveform: Waveform;
  frequencyHz: number;
  detuneCents?: number;
  tremolo?: TremoloSpec;
}

export interface NoiseSourceSpec {
  kind: "noise";
  /** Any value other than "white" or "brown" gives pink noise. */
  color: NoiseColor | (string & {});
  filters?: FilterSpec[];
  lfoFilter?: LfoFilterSpec;
  tremolo?: TremoloSpec;
}

export type SourceSpec = FileSourceSpec | MixSourceSpec | OscillatorSourceSpec | NoiseSourceSpec;

export type SourceKind = SourceSpec["kind"];

export interface SoundDefinition {
  /** Permanent key: saved mixes and presets store it. */
  id: string;
  name: string;
  category: string;
  source: SourceSpec;
  defaultVolume: number;
}

/**
 * The nodes of one built source: what to start and stop, what else to
 * disconnect, and the holds on decoded buffers to release with them.
 */
export interface SourceGraph {
  output: AudioNode;
  sources: AudioScheduledSourceNode[];
  nodes: AudioNode[];
  releases: (() => void)[];
}

export interface TrackEntry {
  gain: GainNode;
  sources: AudioScheduledSourceNode[];
  nodes: AudioNode[];
  releases: (() => void)[];
}

export interface AddTrackOptions {
  trackId?: string | null;
  volume?: number | null;
}

export interface MixTrack {
  trackId: string;
  soundId: string;
  name: string;
  volume: number;
}
