export type CategoryKey =
  "Nature" | "Rain" | "Animals" | "Urban" | "Places" | "Transport" | "Things" | "Noise" | "Tone";

/** Display order of the sidebar; unlisted keys go after these. */
export const categoryOrder: readonly CategoryKey[] = [
  "Nature",
  "Rain",
  "Animals",
  "Urban",
  "Places",
  "Transport",
  "Things",
  "Noise",
  "Tone",
];

export const categoryLabels: Readonly<Record<CategoryKey, string>> = {
  Nature: "自然",
  Rain: "雨声",
  Animals: "动物",
  Urban: "城市",
  Places: "场所",
  Transport: "交通",
  Things: "物件",
  Noise: "噪声",
  Tone: "音调",
};

function isCategoryKey(key: string): key is CategoryKey {
  return (categoryOrder as readonly string[]).includes(key);
}

/** The label shown for a category; an unknown key is shown as itself. */
export function categoryLabel(key: string): string {
  return isCategoryKey(key) ? categoryLabels[key] : key;
}
