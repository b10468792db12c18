import { clampUnit } from "./clampUnit";
import { connectLfo } from "./lfo";
import type { SourceGraph } from "./types";

/** Level swings between 1 − depth and 1, never above the unmodulated signal. */
export function applyTremolo(context: BaseAudioContext, input: AudioNode, rateHz: number, depth: number): SourceGraph {
  const d = clampUnit(depth);
  const stage = context.createGain();
  stage.gain.value = 1 - d / 2;
  input.connect(stage);
  const { lfo, nodes } = connectLfo(context, rateHz, d / 2, stage.gain);
  return { output: stage, sources: [lfo], nodes: [stage, ...nodes], releases: [] };
}
