// Readings of the host's event payloads. Each answers the typed value, or
// undefined for a payload that the page does not take.

import type { SoundsDownloadProgress } from "./protocol";

/**
 * The page's usual reading of a loose value as a number: numbers as they are,
 * strings by their decimal reading (blank gives 0), true 1, false and null 0,
 * anything else not a number at all.
 */
export function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return Number(value);
  if (typeof value === "boolean") return value ? 1 : 0;
  if (value === null) return 0;
  return Number.NaN;
}

export const aBoolean = (payload: unknown): boolean | undefined => (typeof payload === "boolean" ? payload : undefined);

/** A volume request may come as any value that reads as a finite number. */
export function aFiniteNumber(payload: unknown): number | undefined {
  const value = toNumber(payload);
  return Number.isFinite(value) ? value : undefined;
}

export const aNonEmptyString = (payload: unknown): string | undefined =>
  typeof payload === "string" && payload !== "" ? payload : undefined;

/** A request without a payload goes ahead whatever comes with it. */
export const ignored = (): null => null;

const numberOr = <T>(value: unknown, fallback: T): number | T => (typeof value === "number" ? value : fallback);

/** Any object: members that are missing or of another type read as nothing done, no length known. */
export function aDownloadProgress(payload: unknown): SoundsDownloadProgress | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  return {
    downloaded_bytes: numberOr(p.downloaded_bytes, 0),
    total_bytes: numberOr(p.total_bytes, null),
    bytes_per_sec: numberOr(p.bytes_per_sec, 0),
    done: p.done === true,
  };
}
