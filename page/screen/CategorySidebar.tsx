import type { CategoryGroup } from "../catalogue";
import { CategoryIconView } from "./icons";

export interface CategorySidebarProps {
  categories: readonly CategoryGroup[];
  selectedCategory: string;
  onSelectCategory: (category: string) => void;
  categoryLabels: Readonly<Record<string, string>>;
}

export function CategorySidebar({
  categories,
  selectedCategory,
  onSelectCategory,
  categoryLabels,
}: CategorySidebarProps) {
  return (
    // Tabs carry their chosen state as "selected": ARIA gives tabs no pressed state.
    <nav class="categorySidebar" role="tablist" aria-label="声音分类">
      {categories.map(([key]) => {
        const label = categoryLabels[key] ?? key;
        const active = key === selectedCategory;
        return (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={active}
            class={active ? "categoryButton categoryButtonActive" : "categoryButton"}
            title={label}
            onClick={() => onSelectCategory(key)}
          >
            <span class="iconContainer">
              <CategoryIconView category={key} />
            </span>
            <span class="categoryLabel">{label}</span>
          </button>
        );
      })}
    </nav>
  );
}
