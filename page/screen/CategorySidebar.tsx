import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { CategoryGroup } from "../catalogue";
import { CategoryIconView } from "./icons";

export interface CategorySidebarProps {
  categories: readonly CategoryGroup[];
  selectedCategory: string;
  onSelectCategory: (category: string) => void;
  categoryLabels: Readonly<Record<string, string>>;
}

/** The width step below which the categories lie in a row (style.css). */
const STRIP_QUERY = "(max-width: 720px)";
export const SOUND_PANEL_ID = "soundPanel";

function useStripLayout(): boolean {
  const [strip, setStrip] = useState(() => typeof matchMedia === "function" && matchMedia(STRIP_QUERY).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return undefined;
    const query = matchMedia(STRIP_QUERY);
    const update = () => setStrip(query.matches);
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
  return strip;
}

/** Marks which ends of the strip hide more categories, for the fades that say it scrolls. */
function markHiddenEnds(list: HTMLElement): void {
  const more = list.scrollWidth - list.clientWidth;
  list.toggleAttribute("data-more-before", more > 1 && list.scrollLeft > 1);
  list.toggleAttribute("data-more-after", more > 1 && list.scrollLeft < more - 1);
}

/** Scrolls the list just enough to show the whole button, on the list's own axis only. */
function reveal(list: HTMLElement, button: HTMLElement, behavior: ScrollBehavior): void {
  const margin = 24;
  const box = button.getBoundingClientRect();
  const frame = list.getBoundingClientRect();
  const left = box.left - frame.left - list.clientLeft + list.scrollLeft;
  const top = box.top - frame.top - list.clientTop + list.scrollTop;
  let x = list.scrollLeft;
  let y = list.scrollTop;
  if (left - margin < x) x = left - margin;
  else if (left + box.width + margin > x + list.clientWidth) x = left + box.width + margin - list.clientWidth;
  if (top - margin < y) y = top - margin;
  else if (top + box.height + margin > y + list.clientHeight) y = top + box.height + margin - list.clientHeight;
  if (x !== list.scrollLeft || y !== list.scrollTop) list.scrollTo?.({ left: x, top: y, behavior });
}

export function CategorySidebar({
  categories,
  selectedCategory,
  onSelectCategory,
  categoryLabels,
}: CategorySidebarProps) {
  const list = useRef<HTMLElement>(null);
  const strip = useStripLayout();
  const keys = categories.map(([key]) => key);
  const first = useRef(true);

  // The chosen category in full view, however it was chosen (a click on a half-hidden one, an arrow, a restart).
  useLayoutEffect(() => {
    const el = list.current;
    const button = el?.querySelector<HTMLElement>("[aria-selected='true']");
    if (el && button) reveal(el, button, first.current ? "auto" : "smooth");
    first.current = false;
  }, [selectedCategory, strip]);

  useEffect(() => {
    const el = list.current;
    if (!el) return undefined;
    const update = () => markHiddenEnds(el);
    update();
    el.addEventListener("scroll", update, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", update);
      observer?.disconnect();
    };
  }, []);

  // A mouse wheel only scrolls up and down; in the strip that means sideways.
  const onWheel = (event: WheelEvent) => {
    const el = list.current;
    if (!el || el.scrollWidth <= el.clientWidth || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
    const lines = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 40 : 1;
    const before = el.scrollLeft;
    el.scrollLeft += event.deltaY * lines;
    // At an end the wheel goes on to scroll the page.
    if (el.scrollLeft !== before) event.preventDefault();
  };

  // The tabs pattern: one Tab stop; arrows, Home and End move and choose.
  const onKeyDown = (event: KeyboardEvent) => {
    const at = keys.indexOf(selectedCategory);
    const last = keys.length - 1;
    const step: Record<string, number> = {
      ArrowRight: at + 1,
      ArrowDown: at + 1,
      ArrowLeft: at - 1,
      ArrowUp: at - 1,
      Home: 0,
      End: last,
    };
    const target = step[event.key];
    if (target === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const next = keys[target < 0 ? last : target > last ? 0 : target];
    if (next === undefined) return;
    onSelectCategory(next);
    list.current?.querySelector<HTMLElement>(`[data-category="${CSS.escape(next)}"]`)?.focus();
  };

  return (
    // Tabs carry their chosen state as "selected": ARIA gives tabs no pressed state.
    <nav
      ref={list}
      class="categorySidebar"
      role="tablist"
      aria-label="声音分类"
      aria-orientation={strip ? "horizontal" : "vertical"}
      onWheel={onWheel}
      onKeyDown={onKeyDown}
    >
      {categories.map(([key]) => {
        const label = categoryLabels[key] ?? key;
        const active = key === selectedCategory;
        return (
          <button
            key={key}
            type="button"
            role="tab"
            data-category={key}
            aria-selected={active}
            aria-controls={SOUND_PANEL_ID}
            tabIndex={active ? 0 : -1}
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
