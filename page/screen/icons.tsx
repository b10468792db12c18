import { CATEGORY_ICON_STROKE_WIDTH, CATEGORY_ICON_VIEW_BOX, categoryIcon } from "../catalogue";

/** The cross of remove and delete buttons; strokes in the button's text colour in every state. */
export function CrossIcon() {
  return (
    <svg
      class="crossIcon"
      width="14"
      height="14"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d="M18 6L6 18M6 6l12 12" />
    </svg>
  );
}

export function CategoryIconView({ category }: { category: string }) {
  const icon = categoryIcon(category);
  return (
    <svg
      class="categoryIcon"
      viewBox={CATEGORY_ICON_VIEW_BOX}
      fill="none"
      stroke="currentColor"
      stroke-width={CATEGORY_ICON_STROKE_WIDTH}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {icon.paths.map((d) => (
        <path key={d} d={d} />
      ))}
      {icon.circles.map((c) => (
        <circle key={`${c.cx},${c.cy}`} cx={c.cx} cy={c.cy} r={c.r} />
      ))}
    </svg>
  );
}
