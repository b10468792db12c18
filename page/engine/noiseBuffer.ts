import type { NoiseColor } from "./types";

export const NOISE_BUFFER_SECONDS = 10;

type Generator = (white: number) => number;

function brownGenerator(): Generator {
  let y = 0;
  return (w) => {
    y = (y + 0.02 * w) / 1.02;
    // Brings the leaky integrator to an RMS of about 0.2.
    return 3.5 * y;
  };
}

/** Kellet's refined pink filter; coefficients are used as-is at any sample rate. */
function pinkGenerator(): Generator {
  let b0 = 0,
    b1 = 0,
    b2 = 0,
    b3 = 0,
    b4 = 0,
    b5 = 0,
    b6 = 0;
  return (w) => {
    b0 = 0.99886 * b0 + 0.0555179 * w;
    b1 = 0.99332 * b1 + 0.0750759 * w;
    b2 = 0.969 * b2 + 0.153852 * w;
    b3 = 0.8665 * b3 + 0.3104856 * w;
    b4 = 0.55 * b4 + 0.5329522 * w;
    b5 = -0.7616 * b5 - 0.016898 * w;
    const out = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
    // Updated after the sum: the sum uses the previous frame's value.
    b6 = 0.115926 * w;
    return 0.11 * out;
  };
}

function generatorFor(color: NoiseColor | (string & {})): Generator {
  if (color === "white") return (w) => w;
  if (color === "brown") return brownGenerator();
  return pinkGenerator();
}

/** A mono buffer of fresh noise; unknown colours give pink. */
export function createNoiseBuffer(
  context: BaseAudioContext,
  color: NoiseColor | (string & {}),
  seconds: number = NOISE_BUFFER_SECONDS,
): AudioBuffer {
  const frames = Math.max(1, Math.floor(context.sampleRate * seconds));
  const buffer = context.createBuffer(1, frames, context.sampleRate);
  const samples = buffer.getChannelData(0);
  const next = generatorFor(color);
  for (let i = 0; i < frames; i++) samples[i] = next(Math.random() * 2 - 1);
  return buffer;
}
