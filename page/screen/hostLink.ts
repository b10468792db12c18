import type { MainScreenModel } from "./mainScreenModel";

/**
 * Where the host's tray requests and the page's reports to the host attach
 * (events "tray://…" in, "ui://…" out, via `model.subscribe`). Nothing is
 * exchanged yet; the returned function detaches.
 */
export function connectHost(_model: MainScreenModel): () => void {
  return () => {};
}
