/** Rates at or below zero would freeze the LFO; this is the slowest it runs. */
export const MIN_LFO_RATE_HZ = 0.001;

export interface Lfo {
  lfo: OscillatorNode;
  nodes: AudioNode[];
}

/** Drives `target` as its set value plus amplitude · sin(2π · rate · t) once the LFO starts. */
export function connectLfo(context: BaseAudioContext, rateHz: number, amplitude: number, target: AudioParam): Lfo {
  const lfo = context.createOscillator();
  lfo.type = "sine";
  lfo.frequency.value = Math.max(MIN_LFO_RATE_HZ, rateHz);
  const depthGain = context.createGain();
  depthGain.gain.value = amplitude;
  lfo.connect(depthGain);
  depthGain.connect(target);
  return { lfo, nodes: [depthGain] };
}
