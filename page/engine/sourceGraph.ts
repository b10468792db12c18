import { resolveSoundUrl } from "../library/resolveSoundUrl";
import { connectLfo } from "./lfo";
import { createNoiseBuffer } from "./noiseBuffer";
import { acquireAudioBuffer, prefetchAudioBytes } from "./sampleLoader";
import { applyTremolo } from "./tremolo";
import type {
  FileSourceSpec,
  MixSourceSpec,
  NoiseSourceSpec,
  OscillatorSourceSpec,
  SourceGraph,
  SourceSpec,
  TremoloSpec,
} from "./types";

function loopingBufferSource(context: BaseAudioContext, buffer: AudioBuffer): AudioBufferSourceNode {
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.loop = true;
  return source;
}

function withTremolo(context: BaseAudioContext, graph: SourceGraph, tremolo: TremoloSpec | undefined): SourceGraph {
  if (tremolo == null) return graph;
  const stage = applyTremolo(context, graph.output, tremolo.rateHz, tremolo.depth);
  return {
    output: stage.output,
    sources: [...graph.sources, ...stage.sources],
    nodes: [...graph.nodes, ...stage.nodes],
    releases: graph.releases,
  };
}

async function buildFile(context: BaseAudioContext, recipe: FileSourceSpec): Promise<SourceGraph> {
  const buffer = await acquireAudioBuffer(context, await resolveSoundUrl(recipe.path));
  const source = loopingBufferSource(context, buffer.value);
  return { output: source, sources: [source], nodes: [], releases: [buffer.release] };
}

async function buildMix(context: BaseAudioContext, recipe: MixSourceSpec): Promise<SourceGraph> {
  const sum = context.createGain();
  sum.gain.value = 1;
  const sources: AudioScheduledSourceNode[] = [];
  const nodes: AudioNode[] = [sum];
  const releases: (() => void)[] = [];
  // One part after the other: parts load in sequence, not in parallel.
  for (const part of recipe.parts) {
    let built: SourceGraph;
    try {
      built = await buildSourceGraph(context, part.source);
    } catch (error) {
      // The parts built so far are never played: their buffers go back.
      for (const release of releases) release();
      throw error;
    }
    const partGain = context.createGain();
    partGain.gain.value = part.gain;
    built.output.connect(partGain);
    partGain.connect(sum);
    sources.push(...built.sources);
    nodes.push(partGain, ...built.nodes);
    releases.push(...built.releases);
  }
  return { output: sum, sources, nodes, releases };
}

function buildOscillator(context: BaseAudioContext, recipe: OscillatorSourceSpec): SourceGraph {
  const oscillator = context.createOscillator();
  oscillator.type = recipe.waveform;
  oscillator.frequency.value = recipe.frequencyHz;
  if (typeof recipe.detuneCents === "number") oscillator.detune.value = recipe.detuneCents;
  return withTremolo(context, { output: oscillator, sources: [oscillator], nodes: [], releases: [] }, recipe.tremolo);
}

function buildNoise(context: BaseAudioContext, recipe: NoiseSourceSpec): SourceGraph {
  const source = loopingBufferSource(context, createNoiseBuffer(context, recipe.color));
  let output: AudioNode = source;
  const sources: AudioScheduledSourceNode[] = [source];
  const nodes: AudioNode[] = [];

  for (const filterSpec of recipe.filters ?? []) {
    const filter = context.createBiquadFilter();
    filter.type = filterSpec.type;
    filter.frequency.value = filterSpec.frequencyHz;
    if (typeof filterSpec.q === "number") filter.Q.value = filterSpec.q;
    output.connect(filter);
    output = filter;
    nodes.push(filter);
  }

  const swept = recipe.lfoFilter;
  if (swept != null) {
    const filter = context.createBiquadFilter();
    filter.type = swept.type;
    filter.frequency.value = swept.baseHz;
    if (typeof swept.q === "number") filter.Q.value = swept.q;
    output.connect(filter);
    output = filter;
    nodes.push(filter);
    const sweep = connectLfo(context, swept.rateHz, swept.depthHz, filter.frequency);
    sources.push(sweep.lfo);
    nodes.push(...sweep.nodes);
  }

  return withTremolo(context, { output, sources, nodes, releases: [] }, recipe.tremolo);
}

/** Starts reading every file the source plays; nothing is built. */
export async function prefetchSource(recipe: SourceSpec): Promise<void> {
  if (recipe.kind === "file") prefetchAudioBytes(await resolveSoundUrl(recipe.path));
  else if (recipe.kind === "mix") await Promise.all(recipe.parts.map((part) => prefetchSource(part.source)));
}

/** Builds the nodes of one source; starts nothing, the caller starts `sources`. */
export async function buildSourceGraph(context: BaseAudioContext, recipe: SourceSpec): Promise<SourceGraph> {
  switch (recipe.kind) {
    case "file":
      return buildFile(context, recipe);
    case "mix":
      return buildMix(context, recipe);
    case "oscillator":
      return buildOscillator(context, recipe);
    default:
      // Any unknown kind is built as noise too.
      return buildNoise(context, recipe);
  }
}
