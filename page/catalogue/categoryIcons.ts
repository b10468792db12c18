import type { CategoryKey } from "./categories";

/** A line drawing on a 24 by 24 grid, stroked in the current text colour. */
export interface CategoryIcon {
  paths: readonly string[];
  circles: readonly { cx: number; cy: number; r: number }[];
}

export const CATEGORY_ICON_VIEW_BOX = "0 0 24 24";
export const CATEGORY_ICON_SIZE_PX = 18;
export const CATEGORY_ICON_STROKE_WIDTH = 2;

const lines = (...paths: string[]): CategoryIcon => ({ paths, circles: [] });

export const categoryIcons: Readonly<Record<CategoryKey, CategoryIcon>> = {
  Nature: lines("M12 2l-6 9h12l-6-9z", "M8 11l-5 8h18l-5-8", "M12 19v3"),
  Rain: lines("M4 12a8 8 0 0116 0", "M6 12v1a6 6 0 006 6 6 6 0 006-6v-1", "M9 20l-1 2", "M15 20l1 2"),
  Animals: lines(
    "M8 11c-1.1 0-2 .9-2 2 0 1.6 1.2 2.8 2.8 2.8h.4",
    "M16 11c1.1 0 2 .9 2 2 0 1.6-1.2 2.8-2.8 2.8h-.4",
    "M12 12c-2.2 0-4 1.8-4 4 0 1.7 1.3 3 3 3h2c1.7 0 3-1.3 3-3 0-2.2-1.8-4-4-4z",
  ),
  Urban: lines("M4 20V8l8-4 8 4v12", "M9 20v-6h6v6"),
  Places: lines("M12 21s7-4.5 7-11a7 7 0 10-14 0c0 6.5 7 11 7 11z", "M12 10a2 2 0 100-4 2 2 0 000 4z"),
  Transport: lines("M5 16l1-9h12l1 9", "M7 16a2 2 0 104 0", "M13 16a2 2 0 104 0", "M5 16h14"),
  Things: lines("M4 8h16v8H4z", "M6 10h2M10 10h2M14 10h2", "M6 14h12"),
  Noise: lines("M4 12h3l2-4 3 8 2-4h4", "M4 20h16"),
  Tone: {
    paths: ["M9 18V5l12-2v13"],
    circles: [
      { cx: 6, cy: 18, r: 3 },
      { cx: 18, cy: 16, r: 3 },
    ],
  },
};

/** Shown for any category key without an icon of its own. */
export const otherCategoryIcon: CategoryIcon = lines("M4 12h16");

export function categoryIcon(key: string): CategoryIcon {
  return Object.hasOwn(categoryIcons, key) ? categoryIcons[key as CategoryKey] : otherCategoryIcon;
}
