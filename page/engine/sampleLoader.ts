// Bytes are read once per page; decoding is done once per context, whose
// map is held weakly so a discarded context takes its buffers with it.
// Both caches keep the pending operation so overlapping callers share it.

const audioBytesCache = new Map<string, Promise<ArrayBuffer>>();
const decodedBufferCache = new WeakMap<BaseAudioContext, Map<string, Promise<AudioBuffer>>>();

async function fetchBytes(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to load audio: ${url} (${response.status})`);
  return response.arrayBuffer();
}

function bytesFor(url: string): Promise<ArrayBuffer> {
  let bytes = audioBytesCache.get(url);
  if (!bytes) {
    bytes = fetchBytes(url);
    audioBytesCache.set(url, bytes);
  }
  return bytes;
}

/**
 * Starts reading the bytes at `url` now, so that a load that follows does not
 * wait for them; a failure is left for that load to report.
 */
export function prefetchAudioBytes(url: string): void {
  const bytes = bytesFor(url);
  bytes.catch(() => {
    if (audioBytesCache.get(url) === bytes) audioBytesCache.delete(url);
  });
}

async function decode(context: BaseAudioContext, bytes: Promise<ArrayBuffer>): Promise<AudioBuffer> {
  // Decoding detaches what it is given; the copy keeps the cached bytes usable.
  return context.decodeAudioData((await bytes).slice(0));
}

/** The decoded sample at `url` for `context`; failures are not cached. */
export function loadAudioBuffer(context: BaseAudioContext, url: string): Promise<AudioBuffer> {
  let decoded = decodedBufferCache.get(context);
  if (!decoded) {
    decoded = new Map();
    decodedBufferCache.set(context, decoded);
  }
  const cached = decoded.get(url);
  if (cached) return cached;

  const perContext = decoded;
  const bytes = bytesFor(url);
  const operation: Promise<AudioBuffer> = decode(context, bytes).catch((error: unknown) => {
    // Only evict our own entries: a retry may already have started afresh.
    if (audioBytesCache.get(url) === bytes) audioBytesCache.delete(url);
    if (perContext.get(url) === operation) perContext.delete(url);
    throw error;
  });
  perContext.set(url, operation);
  return operation;
}
