import type { Preset } from "./types";

/**
 * The panel's order: most recently saved or loaded first. The stored list
 * stays in creation order (the tray shows that), so this sorts a copy; the
 * sort is stable, so equal times keep their stored order.
 */
export function shownOrder(presets: readonly Preset[]): Preset[] {
  return [...presets].sort((a, b) => b.updatedAt - a.updatedAt);
}
