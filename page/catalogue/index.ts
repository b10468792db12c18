export { categoryLabel, categoryLabels, categoryOrder } from "./categories";
export type { CategoryKey } from "./categories";
export {
  CATEGORY_ICON_SIZE_PX,
  CATEGORY_ICON_STROKE_WIDTH,
  CATEGORY_ICON_VIEW_BOX,
  categoryIcon,
  categoryIcons,
  otherCategoryIcon,
} from "./categoryIcons";
export type { CategoryIcon } from "./categoryIcons";
export { groupByCategory } from "./groupByCategory";
export type { CategoryGroup } from "./groupByCategory";
export { soundCatalogue } from "./soundCatalogue";
