export const MINUTE_MS = 60_000;
export const SLEEP_PRESET_MINUTES = [15, 30] as const;
export const MIN_CUSTOM_MINUTES = 1;
export const MAX_CUSTOM_MINUTES = 1440;
export const SLEEP_EVALUATION_MS = 250;
export const FADE_STEPS = 60;
/** 10000/60 ms, taken in whole milliseconds as the page's timers do. */
export const FADE_STEP_MS = Math.floor(10_000 / FADE_STEPS);

/** A track volume as a whole percentage, halves upward. */
export function formatPercent(volume: number): string {
  return `${Math.round(volume * 100)}%`;
}

/** m:ss without an hour field, so a full day reads 1440:00. */
export function formatRemaining(remainingMs: number): string {
  const seconds = Math.max(0, Math.floor(remainingMs / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

/** The minutes a custom text starts, or null when it cannot start a timer. */
export function customMinutesValue(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value)) return null;
  return Math.min(MAX_CUSTOM_MINUTES, Math.max(MIN_CUSTOM_MINUTES, Math.floor(value)));
}
