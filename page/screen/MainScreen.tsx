import { useEffect, useMemo, useState } from "preact/hooks";
import { categoryLabels, groupByCategory } from "../catalogue";
import type { MixTrack } from "../engine/types";
import { CategorySidebar } from "./CategorySidebar";
import { MainScreenModel, type ScreenDeps } from "./mainScreenModel";
import { MixerPanel } from "./MixerPanel";
import { SaveNotice } from "./SaveNotice";
import { pageDeps } from "./screenDeps";
import { DownloadPromptSlot } from "./slots";
import { SoundGrid } from "./SoundGrid";

// Failed engine operations end quietly: the screen shows no error texts.
const quietly = (operation: Promise<unknown>) => void operation.catch(() => {});

export const APP_TITLE = "Sonavel 环境音";

export function MainScreen({ deps }: { deps?: ScreenDeps }) {
  const model = useMemo(() => new MainScreenModel(deps ?? pageDeps()), []);
  const [state, setState] = useState(model.state);
  const sounds = model.sounds;
  const categories = useMemo(() => groupByCategory(sounds), [sounds]);

  useEffect(() => {
    const unsubscribe = model.subscribe((next) => setState(next));
    model.start();
    setState(model.state);
    return () => {
      unsubscribe();
      model.dispose();
    };
  }, [model]);

  const trackBySoundId = useMemo(() => new Map<string, MixTrack>(state.mix.map((t) => [t.soundId, t])), [state.mix]);
  const selected = state.selectedCategory;
  const shownSounds = useMemo(() => categories.find(([key]) => key === selected)?.[1] ?? [], [categories, selected]);
  const labels: Readonly<Record<string, string>> = categoryLabels;

  return (
    <main class="app" aria-label={APP_TITLE}>
      <h1 class="visuallyHidden">{APP_TITLE}</h1>
      {model.inHost && !state.soundsInstalled && <DownloadPromptSlot model={model} state={state} />}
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
          onAddSound={(id) => quietly(model.addSound(id))}
          onRemoveTrack={(id) => model.removeMixTrack(id)}
        />
        <MixerPanel
          tracks={state.mix}
          playing={state.playing}
          onUpdateVolume={(id, volume) => model.updateTrackVolume(id, volume)}
          onRemoveTrack={(id) => model.removeMixTrack(id)}
          onTogglePlay={() => quietly(model.togglePlay())}
          onClearMix={() => quietly(model.clearMix())}
          presets={state.presets}
          onSavePreset={(name) => model.savePreset(name)}
          onLoadPreset={(id) => quietly(model.loadPreset(id))}
          onDeletePreset={(id) => model.deletePreset(id)}
          sleepRemainingMs={state.sleepRemainingMs}
          sleepFading={state.sleepFading}
          onStartSleepTimer={(minutes) => model.startSleepTimer(minutes)}
          onCancelSleepTimer={() => model.cancelSleepTimer()}
        />
      </div>
      <SaveNotice error={state.saveError} />
    </main>
  );
}
