/**
 * A random version-4 UUID where the platform offers one (it does not in
 * insecure contexts); otherwise the time and a random fraction, both in
 * decimal, so ids stay unique without a cryptographic source.
 */
export function newPresetId(now: number): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (typeof crypto?.randomUUID === "function") return crypto.randomUUID();
  return `${now}-${Math.random()}`;
}

/** "预设 " and the local date and time as the platform's default locale writes them. */
export function defaultPresetName(at: Date = new Date()): string {
  return `预设 ${at.toLocaleString()}`;
}
