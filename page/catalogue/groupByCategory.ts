import type { SoundDefinition } from "../engine/types";
import { categoryOrder } from "./categories";

export type CategoryGroup = readonly [category: string, sounds: SoundDefinition[]];

function orderOf(category: string): number {
  const index = (categoryOrder as readonly string[]).indexOf(category);
  return index === -1 ? categoryOrder.length : index;
}

/** Groups in `categoryOrder`, unknown keys last in order of first appearance. */
export function groupByCategory(sounds: readonly SoundDefinition[]): CategoryGroup[] {
  const groups = new Map<string, SoundDefinition[]>();
  for (const sound of sounds) {
    const group = groups.get(sound.category);
    if (group) group.push(sound);
    else groups.set(sound.category, [sound]);
  }
  // Array sort is stable, so unknown keys keep their first-appearance order.
  return [...groups].sort(([a], [b]) => orderOf(a) - orderOf(b));
}
