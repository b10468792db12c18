import { isInHost } from "../bridge";
import { groupByCategory, soundCatalogue } from "../catalogue";
import { AudioEngine } from "../engine";
import { connectHost } from "./hostLink";
import type { ScreenDeps, SystemEvents } from "./mainScreenModel";
import { loadPersistedState, savePersistedState, unreadableStoreBackup } from "./persistence";
import { answerSaveOnQuit } from "./saveOnQuit";
import { querySoundsStatus } from "./soundsStatus";

/** Device, focus and visibility notifications of the real page. */
export function watchDocument(events: SystemEvents): () => void {
  const devices = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
  const onDevices = () => events.deviceChange();
  const onFocus = () => events.resume();
  const onVisibility = () => {
    if (document.visibilityState === "visible") events.resume();
  };
  devices?.addEventListener?.("devicechange", onDevices);
  window.addEventListener("focus", onFocus);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    devices?.removeEventListener?.("devicechange", onDevices);
    window.removeEventListener("focus", onFocus);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}

export function pageDeps(): ScreenDeps {
  return {
    sounds: soundCatalogue,
    firstCategory: groupByCategory(soundCatalogue)[0]?.[0] ?? "",
    createEngine: (sounds) => new AudioEngine(sounds),
    loadPersistedState,
    savePersistedState,
    unreadableStoreBackup,
    inHost: isInHost,
    querySoundsStatus,
    watchSystem: watchDocument,
    connectHost: (model) => {
      const detachQuit = answerSaveOnQuit(model);
      const detachHost = connectHost(model);
      return () => {
        detachQuit();
        detachHost();
      };
    },
  };
}
