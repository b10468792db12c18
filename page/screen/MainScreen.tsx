import { useEffect, useLayoutEffect, useMemo, useState } from "preact/hooks";
import { needsPack } from "../library/needsPack";
import { categoryLabels, groupByCategory } from "../catalogue";
import type { MixTrack } from "../engine/types";
import { CategorySidebar } from "./CategorySidebar";
import { MainScreenModel, type ScreenDeps } from "./mainScreenModel";
import { MixerPanel } from "./MixerPanel";
import { OutputNotice } from "./OutputNotice";
import { SaveNotice, StoreBackupNotice } from "./SaveNotice";
import { pageDeps } from "./screenDeps";
import { DownloadPromptSlot } from "./slots";
import { SoundGrid } from "./SoundGrid";

// Failed engine operations end quietly: the screen shows no error texts.
const quietly = (operation: Promise<unknown>) => void operation.catch(() => {});

export const APP_TITLE = "Sonavel 环境音";
/** How long the reason stays next to a recorded sound pressed without the pack. */
export const PACK_HINT_MS = 6000;

export function MainScreen({ deps }: { deps?: ScreenDeps }) {
  // One model for the screen's whole life: a new deps object must not rebuild the engine and state.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const model = useMemo(() => new MainScreenModel(deps ?? pageDeps()), []);
  const [state, setState] = useState(model.state);
  const sounds = model.sounds;
  const categories = useMemo(() => groupByCategory(sounds), [sounds]);

  // Before the first paint: a status the host already gave places the download region at once.
  useLayoutEffect(() => {
    const unsubscribe = model.subscribe((next) => setState(next));
    model.start();
    setState(model.state);
    return () => {
      unsubscribe();
      model.dispose();
    };
  }, [model]);

  // Keyboard focus that lands on a control half out of its scrolling box scrolls the box (the control's scroll margin keeps its ring in view).
  useEffect(() => {
    const reveal = (event: FocusEvent) => {
      const target = event.target;
      if (target instanceof HTMLElement && target.matches(":focus-visible"))
        target.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    };
    document.addEventListener("focusin", reveal);
    return () => document.removeEventListener("focusin", reveal);
  }, []);

  const trackBySoundId = useMemo(() => new Map<string, MixTrack>(state.mix.map((t) => [t.soundId, t])), [state.mix]);
  const selected = state.selectedCategory;
  const shownSounds = useMemo(() => categories.find(([key]) => key === selected)?.[1] ?? [], [categories, selected]);
  const labels: Readonly<Record<string, string>> = categoryLabels;
  const packMissing = model.inHost && !state.soundsInstalled;
  const [packHint, setPackHint] = useState<{ soundId: string; seq: number } | null>(null);
  useEffect(() => {
    if (!packHint) return undefined;
    const timer = setTimeout(() => setPackHint(null), PACK_HINT_MS);
    return () => clearTimeout(timer);
  }, [packHint]);
  const addSound = (soundId: string) => {
    const sound = sounds.find((s) => s.id === soundId);
    // Without the pack a recording cannot load: say so instead of failing silently.
    if (packMissing && sound && needsPack(sound))
      setPackHint((previous) => ({ soundId, seq: (previous?.seq ?? 0) + 1 }));
    quietly(model.addSound(soundId));
  };

  return (
    <main class="app" aria-label={APP_TITLE}>
      <h1 class="visuallyHidden">{APP_TITLE}</h1>
      {packMissing && <DownloadPromptSlot model={model} state={state} attention={packHint?.seq ?? 0} />}
      <div class="mainLayout">
        <CategorySidebar
          categories={categories}
          selectedCategory={selected}
          onSelectCategory={(key) => model.selectCategory(key)}
          categoryLabels={labels}
        />
        <SoundGrid
          key={selected}
          sounds={shownSounds}
          categoryName={labels[selected] ?? selected}
          trackCount={state.mix.length}
          trackBySoundId={trackBySoundId}
          isPlaying={state.playing}
          onAddSound={addSound}
          onRemoveTrack={(id) => model.removeMixTrack(id)}
          packMissing={packMissing}
          packHintFor={packMissing ? (packHint?.soundId ?? null) : null}
        />
        <MixerPanel
          tracks={state.mix}
          playing={state.playing}
          onUpdateVolume={(id, volume) => model.updateTrackVolume(id, volume)}
          onRemoveTrack={(id) => model.removeMixTrack(id)}
          onTogglePlay={() => quietly(model.togglePlay())}
          onClearMix={() => quietly(model.clearMix())}
          onRestoreMix={(mix, playing) => quietly(model.restoreMix(mix, playing))}
          masterVolume={state.masterVolume}
          onUnmute={() => model.unmute()}
          presets={state.presets}
          onSavePreset={(name) => model.savePreset(name)}
          onLoadPreset={(id) => quietly(model.loadPreset(id))}
          onDeletePreset={(id) => model.deletePreset(id)}
          onRestorePreset={(removed) => model.restorePreset(removed)}
          sleepRemainingMs={state.sleepRemainingMs}
          sleepFading={state.sleepFading}
          onStartSleepTimer={(minutes) => model.startSleepTimer(minutes)}
          onCancelSleepTimer={() => model.cancelSleepTimer()}
        />
      </div>
      <StoreBackupNotice backup={state.storeBackup} />
      <SaveNotice error={state.saveError} />
      <OutputNotice available={state.outputAvailable} />
    </main>
  );
}
