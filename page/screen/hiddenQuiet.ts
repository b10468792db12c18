/** Set on the root element while the document is hidden; the style sheet then turns transitions off. */
export const HIDDEN_ATTRIBUTE = "data-hidden";

/**
 * Marks the document while it is hidden. A hidden page runs no rendering
 * updates, so a transition started then (a play or pause from the tray
 * restyles the playing cards) never ends, and WebKitGTK holds on to each
 * one until the window is shown again: tens of KiB a play or pause, without
 * bound while the window stays hidden. Nobody sees a transition then anyway.
 */
export function quietWhileHidden(doc: Document = document): () => void {
  const mark = () => doc.documentElement.toggleAttribute(HIDDEN_ATTRIBUTE, doc.visibilityState === "hidden");
  mark();
  doc.addEventListener("visibilitychange", mark);
  return () => doc.removeEventListener("visibilitychange", mark);
}
