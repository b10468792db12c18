// A recording is read, then decoded per context, whose cache is held weakly so
// a discarded context takes its buffers with it. Decoded buffers live while a
// track holds them and then within a budget; so do the bytes, whose budget only
// spares a file read, while keeping a buffer decoded spares a decode.

import { type Lease, LeaseCache } from "./leaseCache";

/**
 * What stays decoded with no track playing it: about 95 s of stereo audio, the
 * last one or two recordings tried. With the bytes' budget and what decoding
 * leaves behind it keeps the whole app within 96 MiB of its idle size.
 */
export const DECODED_BUDGET_BYTES = 32 * 2 ** 20;
/** Bytes of files kept once decoded (or read ahead): several recordings' worth. */
export const BYTES_BUDGET_BYTES = 8 * 2 ** 20;

const audioBytesCache = new LeaseCache<ArrayBuffer>(BYTES_BUDGET_BYTES, (bytes) => bytes.byteLength);
const decodedBufferCache = new WeakMap<BaseAudioContext, LeaseCache<AudioBuffer>>();

/** Bytes of 32-bit samples a decoded buffer holds. */
export function decodedBytes(buffer: Pick<AudioBuffer, "length" | "numberOfChannels">): number {
  return buffer.length * buffer.numberOfChannels * 4;
}

async function fetchBytes(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to load audio: ${url} (${response.status})`);
  return response.arrayBuffer();
}

/**
 * Starts reading the bytes at `url` now, so that a load that follows does not
 * wait for them; a failure is left for that load to report.
 */
export function prefetchAudioBytes(url: string): void {
  audioBytesCache
    .acquire(url, () => fetchBytes(url))
    .then(
      (lease) => lease.release(),
      () => {},
    );
}

async function decode(context: BaseAudioContext, url: string): Promise<AudioBuffer> {
  const bytes = await audioBytesCache.acquire(url, () => fetchBytes(url));
  try {
    // Decoding detaches what it is given; the copy keeps the cached bytes usable.
    const buffer = await context.decodeAudioData(bytes.value.slice(0));
    bytes.release();
    return buffer;
  } catch (error) {
    // Bytes that do not decode are read again next time: the file may have been replaced.
    bytes.release();
    audioBytesCache.discard(url);
    throw error;
  }
}

function decodedCacheOf(context: BaseAudioContext): LeaseCache<AudioBuffer> {
  let cache = decodedBufferCache.get(context);
  if (!cache) {
    cache = new LeaseCache<AudioBuffer>(DECODED_BUDGET_BYTES, decodedBytes);
    decodedBufferCache.set(context, cache);
  }
  return cache;
}

/**
 * The decoded sample at `url` for `context`, held until the lease is released;
 * failures are not cached.
 */
export function acquireAudioBuffer(context: BaseAudioContext, url: string): Promise<Lease<AudioBuffer>> {
  return decodedCacheOf(context).acquire(url, () => decode(context, url));
}

/** The decoded sample at `url` for `context`, held by nobody: kept only within the budget. */
export async function loadAudioBuffer(context: BaseAudioContext, url: string): Promise<AudioBuffer> {
  const lease = await acquireAudioBuffer(context, url);
  lease.release();
  return lease.value;
}

/** The urls decoded for `context` now, held or kept, the least recently released first. */
export function decodedUrls(context: BaseAudioContext): string[] {
  return decodedBufferCache.get(context)?.keys() ?? [];
}
