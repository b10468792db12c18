// Signal measurements for rendered audio.

export function rms(samples: ArrayLike<number>, from = 0, to = samples.length): number {
  let sum = 0;
  for (let i = from; i < to; i++) sum += samples[i]! * samples[i]!;
  return Math.sqrt(sum / Math.max(1, to - from));
}

/** In-place radix-2 FFT; `re.length` must be a power of two. */
function fft(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j]!, re[i]!];
      [im[i], im[j]] = [im[j]!, im[i]!];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; k++) {
        const wr = Math.cos(step * k);
        const wi = Math.sin(step * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b]! * wr - im[b]! * wi;
        const ti = re[b]! * wi + im[b]! * wr;
        re[b] = re[a]! - tr;
        im[b] = im[a]! - ti;
        re[a] = re[a]! + tr;
        im[a] = im[a]! + ti;
      }
    }
  }
}

/**
 * Power spectrum averaged over Hann-windowed, half-overlapping segments
 * (Welch), so noise spectra come out smooth enough to fit slopes.
 */
export function powerSpectrum(samples: ArrayLike<number>, segment: number): Float64Array {
  const power = new Float64Array(segment / 2);
  const window = Float64Array.from({ length: segment }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / segment));
  let count = 0;
  for (let start = 0; start + segment <= samples.length; start += segment / 2) {
    const re = new Float64Array(segment);
    const im = new Float64Array(segment);
    for (let i = 0; i < segment; i++) re[i] = samples[start + i]! * window[i]!;
    fft(re, im);
    for (let k = 0; k < segment / 2; k++) power[k]! += re[k]! * re[k]! + im[k]! * im[k]!;
    count++;
  }
  for (let k = 0; k < power.length; k++) power[k]! /= count;
  return power;
}

/** Frequency of the strongest component, refined between bins by a parabola through the log powers. */
export function peakFrequencyHz(samples: ArrayLike<number>, sampleRate: number, segment = 32768): number {
  const power = powerSpectrum(samples, segment);
  let best = 1;
  for (let k = 2; k < power.length - 1; k++) if (power[k]! > power[best]!) best = k;
  const [a, b, c] = [Math.log(power[best - 1]!), Math.log(power[best]!), Math.log(power[best + 1]!)];
  const offset = (0.5 * (a - c)) / (a - 2 * b + c);
  return ((best + offset) * sampleRate) / segment;
}

/**
 * Least-squares slope of band level in dB per octave, over octave bands
 * [f, 2f) from `fromHz` up to `toHz`.
 */
export function spectralSlopeDbPerOctave(
  samples: ArrayLike<number>,
  sampleRate: number,
  fromHz: number,
  toHz: number,
): number {
  const segment = 8192;
  const power = powerSpectrum(samples, segment);
  const binHz = sampleRate / segment;
  const points: [number, number][] = [];
  for (let octave = 0, low = fromHz; low * 2 <= toHz * 1.0001; octave++, low *= 2) {
    let sum = 0;
    let bins = 0;
    for (let k = Math.ceil(low / binHz); k < (2 * low) / binHz; k++, bins++) sum += power[k]!;
    // Level per bin: octave bands hold ever more bins.
    points.push([octave, 10 * Math.log10(sum / bins)]);
  }
  const meanX = points.reduce((s, [x]) => s + x, 0) / points.length;
  const meanY = points.reduce((s, [, y]) => s + y, 0) / points.length;
  const sxy = points.reduce((s, [x, y]) => s + (x - meanX) * (y - meanY), 0);
  const sxx = points.reduce((s, [x]) => s + (x - meanX) ** 2, 0);
  return sxy / sxx;
}

/**
 * The gain applied to `reference` to give `modulated`, sample by sample,
 * where the reference is loud enough for the ratio to be exact.
 */
export function gainCurve(
  modulated: Float32Array,
  reference: Float32Array,
  floor = 0.5,
): { index: number; gain: number }[] {
  const curve: { index: number; gain: number }[] = [];
  for (let i = 0; i < reference.length; i++) {
    if (Math.abs(reference[i]!) >= floor) curve.push({ index: i, gain: modulated[i]! / reference[i]! });
  }
  return curve;
}
