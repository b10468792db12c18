/**
 * A random UUID where the platform offers one; it does not in insecure
 * contexts, so fall back to time plus a random fraction.
 */
export function newTrackId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (typeof crypto?.randomUUID === "function") return crypto.randomUUID();
  const fraction = Math.random().toString(16).split(".")[1] ?? "";
  return `${Date.now().toString(16)}-${fraction}`;
}
