import { emit, listen } from "../bridge";
import type { MainScreenModel } from "./mainScreenModel";

/**
 * The host holds a quit until the page answers (or a second passes), so a
 * change made just before quitting is written instead of lost with its timer.
 */
export function answerSaveOnQuit(model: MainScreenModel): () => void {
  return listen("app://save_state", () => {
    void model
      .flushSave()
      .catch(() => {})
      .then(() => emit("ui://state_saved", null));
  });
}
