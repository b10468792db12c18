// Regions that their own work fills in; the screen already places them.
import { useEffect, useLayoutEffect, useMemo, useState } from "preact/hooks";
import { invoke, isInHost, listen } from "../bridge";
import type { MixTrack } from "../engine/types";
import { DownloadPrompt, SoundsDownload } from "../library";
import type { RemovedPreset } from "../presets/operations";
import { PresetSection } from "../presets/PresetSection";
import type { Preset } from "../presets/types";
import type { MainScreenModel } from "./mainScreenModel";
import type { ScreenState } from "./screenState";

export interface DownloadPromptSlotProps {
  model: MainScreenModel;
  state: ScreenState;
  /** Counts the presses of recorded sounds without the pack; each one draws the eye here. */
  attention?: number;
}

const ATTENTION_MS = 1500;

/** Above the layout, inside the host, while the sound pack is missing. */
export function DownloadPromptSlot({ model, attention = 0 }: DownloadPromptSlotProps) {
  const [pulsing, setPulsing] = useState(false);
  useEffect(() => {
    if (attention === 0) return undefined;
    setPulsing(true);
    document.querySelector(".assetsBanner")?.scrollIntoView?.({ block: "nearest" });
    const timer = setTimeout(() => setPulsing(false), ATTENTION_MS);
    return () => clearTimeout(timer);
  }, [attention]);
  const download = useMemo(
    () =>
      new SoundsDownload({
        inHost: isInHost,
        install: () => invoke("install_sounds"),
        onInstalled: () => model.markSoundsInstalled(),
        listenProgress: (handler) => listen("sounds://download_progress", handler),
      }),
    [model],
  );
  const [state, setState] = useState(download.state);
  // The prompt goes once the pack is installed; focus that was on it (or lost by its disabled button) goes to the first sound.
  useLayoutEffect(
    () => () => {
      const active = document.activeElement;
      const lost = !active || active === document.body;
      if (lost || document.querySelector(".assetsBanner")?.contains(active))
        document.querySelector<HTMLElement>(".soundCard")?.focus();
    },
    [],
  );
  useEffect(() => {
    const unsubscribe = download.subscribe(setState);
    download.start();
    return () => {
      unsubscribe();
      download.dispose();
    };
  }, [download]);
  return <DownloadPrompt state={state} attention={pulsing} onDownload={() => void download.startSoundsDownload()} />;
}

export interface PresetSectionSlotProps {
  tracks: readonly MixTrack[];
  presets: readonly Preset[];
  onSavePreset: (name: string) => void;
  onLoadPreset: (id: string) => void;
  onDeletePreset: (id: string) => RemovedPreset | null;
  onRestorePreset: (removed: RemovedPreset) => void;
}

/** In the mixer panel, between the transport and the sleep timer. */
export function PresetSectionSlot(props: PresetSectionSlotProps) {
  return <PresetSection {...props} />;
}
