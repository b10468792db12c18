/** The rule for every volume entering the engine: NaN and negatives give 0, above 1 gives 1. */
export function clampUnit(value: number): number {
  // Written as a negated comparison so NaN falls into the first branch.
  if (!(value >= 0)) return 0;
  if (value > 1) return 1;
  return value;
}
