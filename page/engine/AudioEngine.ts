import { clampUnit } from "./clampUnit";
import { newTrackId } from "./newTrackId";
import { buildSourceGraph, prefetchSource } from "./sourceGraph";
import type { AddTrackOptions, MixTrack, SoundDefinition, SourceGraph, TrackEntry } from "./types";

/** Smooths slider drags and fade steps without audible clicks. */
export const VOLUME_RAMP_TIME_CONSTANT_S = 0.015;
export const DEFAULT_GLOBAL_VOLUME = 0.6;

/**
 * How long the output stays open, silent, after a pause or the warm-up: a
 * resume within it only turns the sound up again, where starting a suspended
 * output takes tens of milliseconds. After it the output is suspended and
 * costs nothing.
 */
export const OUTPUT_GRACE_MS = 30_000;

export const NOT_READY_MESSAGE = "Audio engine not ready. Call ensureReady() first.";
export const UNKNOWN_SOUND_PREFIX = "Unknown sound: ";

async function ignoringFailure(request: () => Promise<unknown>): Promise<void> {
  try {
    await request();
  } catch {
    // The system may refuse to resume or suspend; the requested state stands.
  }
}

function silence(
  sources: readonly AudioScheduledSourceNode[],
  nodes: readonly AudioNode[],
  releases: readonly (() => void)[],
): void {
  for (const source of sources) {
    try {
      source.stop();
    } catch {
      // Never started, or already stopped.
    }
    // WebKit keeps a stopped source node for as long as its context lives, and
    // with it the decoded buffer it plays: let the node hold no buffer.
    if ("buffer" in source) (source as AudioBufferSourceNode).buffer = null;
    try {
      source.disconnect();
    } catch {
      // Already disconnected.
    }
  }
  for (const node of nodes) {
    try {
      node.disconnect();
    } catch {
      // Already disconnected.
    }
  }
  for (const release of releases) release();
}

/** The page's mixer: one gain per track under one master gain. */
export class AudioEngine {
  private readonly soundById = new Map<string, SoundDefinition>();
  private audioContext: AudioContext | null = null;
  private globalGain: GainNode | null = null;
  private globalVolume = DEFAULT_GLOBAL_VOLUME;
  private isPlaying = false;
  /** Paused within the grace time: the output runs, the master gain is down. */
  private muted = false;
  private suspendTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly trackNodes = new Map<string, TrackEntry>();
  /** The latest add per track id; an overlapped earlier build discards its graph. */
  private readonly latestAdds = new Map<string, symbol>();

  constructor(sounds: readonly SoundDefinition[]) {
    for (const sound of sounds) this.soundById.set(sound.id, sound);
  }

  get playing(): boolean {
    return this.isPlaying;
  }

  /** The master volume last requested, clamped. */
  get masterVolume(): number {
    return this.globalVolume;
  }

  /**
   * Starts reading a sound's files before its track is added: the read then
   * overlaps the audio output's start instead of following it.
   */
  prefetch(soundId: string): void {
    const sound = this.soundById.get(soundId);
    if (sound) void prefetchSource(sound.source).catch(() => {});
  }

  /**
   * Opens the audio output ahead of the first play and keeps it running for
   * the grace time, then suspends it: opening and starting it is most of a
   * first click's wait, and a suspended output costs nothing.
   */
  async warmUp(): Promise<void> {
    if (this.audioContext) return;
    const context = this.openContext();
    if (this.isPlaying) return;
    await ignoringFailure(() => context.resume());
    this.suspendAfterGrace(context);
  }

  private openContext(): AudioContext {
    // Created before any wait, so overlapping calls share one context.
    const context = new AudioContext({ latencyHint: "playback" });
    const globalGain = context.createGain();
    globalGain.gain.value = this.globalVolume;
    globalGain.connect(context.destination);
    this.audioContext = context;
    this.globalGain = globalGain;
    return context;
  }

  async ensureReady(): Promise<void> {
    const context = this.audioContext ?? this.openContext();
    // Not waited for: starting the output takes tens of milliseconds, which
    // reading and decoding the first sound overlap; play waits for it.
    void ignoringFailure(() => context.resume());
  }

  /** A pause silences the output at once and suspends it after the grace time. */
  async setPlaying(playing: boolean): Promise<void> {
    this.isPlaying = playing;
    const context = this.audioContext;
    if (!context) return;
    this.setMuted(!playing);
    if (playing) {
      clearTimeout(this.suspendTimer);
      await ignoringFailure(() => context.resume());
    } else {
      this.suspendAfterGrace(context);
    }
  }

  setGlobalVolume(volume: number): void {
    this.globalVolume = clampUnit(volume);
    if (!this.muted && this.globalGain && this.audioContext)
      this.rampTo(this.globalGain, this.audioContext, this.globalVolume);
  }

  private setMuted(muted: boolean): void {
    if (this.muted === muted) return;
    this.muted = muted;
    if (this.globalGain && this.audioContext)
      this.rampTo(this.globalGain, this.audioContext, muted ? 0 : this.globalVolume);
  }

  private suspendAfterGrace(context: AudioContext): void {
    clearTimeout(this.suspendTimer);
    this.suspendTimer = setTimeout(() => {
      if (this.isPlaying || this.audioContext !== context) return;
      void ignoringFailure(() => context.suspend());
    }, OUTPUT_GRACE_MS);
  }

  hasTrack(trackId: string): boolean {
    return this.trackNodes.has(trackId);
  }

  async addTrack(soundId: string, options?: AddTrackOptions): Promise<MixTrack> {
    const sound = this.soundById.get(soundId);
    if (!sound) throw new Error(UNKNOWN_SOUND_PREFIX + soundId);
    const context = this.audioContext;
    const globalGain = this.globalGain;
    if (!context || !globalGain) throw new Error(NOT_READY_MESSAGE);

    const trackId = options?.trackId ?? newTrackId();
    this.removeTrack(trackId);
    const ticket = Symbol(trackId);
    this.latestAdds.set(trackId, ticket);

    const gain = context.createGain();
    gain.gain.value = clampUnit(options?.volume ?? sound.defaultVolume);
    gain.connect(globalGain);

    let graph: SourceGraph;
    try {
      graph = await buildSourceGraph(context, sound.source);
    } catch (error) {
      gain.disconnect();
      this.forgetTicket(trackId, ticket);
      throw error;
    }

    const track: MixTrack = { trackId, soundId: sound.id, name: sound.name, volume: gain.gain.value };
    if (this.latestAdds.get(trackId) !== ticket) {
      // A later add for this id (or a dispose) overlapped the build: it wins.
      silence(graph.sources, [...graph.nodes, graph.output, gain], graph.releases);
      return track;
    }
    this.latestAdds.delete(trackId);

    graph.output.connect(gain);
    for (const source of graph.sources) source.start(context.currentTime);
    this.trackNodes.set(trackId, { gain, sources: graph.sources, nodes: graph.nodes, releases: graph.releases });
    return track;
  }

  removeTrack(trackId: string): void {
    const entry = this.trackNodes.get(trackId);
    if (!entry) return;
    silence(entry.sources, [...entry.nodes, entry.gain], entry.releases);
    this.trackNodes.delete(trackId);
  }

  setTrackVolume(trackId: string, volume: number): void {
    const entry = this.trackNodes.get(trackId);
    if (!entry || !this.audioContext) return;
    this.rampTo(entry.gain, this.audioContext, clampUnit(volume));
  }

  async dispose(): Promise<void> {
    clearTimeout(this.suspendTimer);
    for (const trackId of [...this.trackNodes.keys()]) this.removeTrack(trackId);
    this.latestAdds.clear();
    const context = this.audioContext;
    this.audioContext = null;
    this.globalGain = null;
    if (context) await context.close();
  }

  private forgetTicket(trackId: string, ticket: symbol): void {
    if (this.latestAdds.get(trackId) === ticket) this.latestAdds.delete(trackId);
  }

  private rampTo(gain: GainNode, context: BaseAudioContext, target: number): void {
    gain.gain.setTargetAtTime(target, context.currentTime, VOLUME_RAMP_TIME_CONSTANT_S);
  }
}
