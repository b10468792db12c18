import { useState } from "preact/hooks";
import type { MixTrack } from "../engine/types";
import type { Preset } from "../presets/types";
import { formatPercent } from "./format";
import { CrossIcon } from "./icons";
import { SleepTimerSection } from "./SleepTimerSection";
import { PresetSectionSlot } from "./slots";

export interface MixerPanelProps {
  tracks: readonly MixTrack[];
  playing: boolean;
  onUpdateVolume: (trackId: string, volume: number) => void;
  onRemoveTrack: (trackId: string) => void;
  onTogglePlay: () => void;
  onClearMix: () => void;
  presets: readonly Preset[];
  onSavePreset: (name: string) => void;
  onLoadPreset: (id: string) => void;
  onDeletePreset: (id: string) => void;
  sleepRemainingMs: number | null;
  sleepFading: boolean;
  onStartSleepTimer: (minutes: number) => void;
  onCancelSleepTimer: () => void;
}

function TrackRow({
  track,
  onUpdateVolume,
  onRemoveTrack,
}: { track: MixTrack } & Pick<MixerPanelProps, "onUpdateVolume" | "onRemoveTrack">) {
  return (
    // A labelled group and paragraphs: WebKitGTK leaves plain spans of an unnamed div off the accessibility tree.
    <div class="mixerTrack" role="group" aria-label={track.name}>
      <div class="mixerTrackInfo">
        <p class="mixerTrackName">{track.name}</p>
      </div>
      <p class="mixerTrackVolume">{formatPercent(track.volume)}</p>
      <button
        type="button"
        class="mixerTrackRemove"
        title="移除"
        aria-label={`移除 ${track.name}`}
        onClick={() => onRemoveTrack(track.trackId)}
      >
        <CrossIcon />
      </button>
      <input
        class="volumeSlider"
        type="range"
        min="0"
        max="1"
        step="0.01"
        value={track.volume}
        aria-label={`${track.name} 音量`}
        aria-valuetext={formatPercent(track.volume)}
        style={{ "--volume-progress": `${track.volume * 100}%` }}
        onInput={(event) => onUpdateVolume(track.trackId, Number.parseFloat(event.currentTarget.value))}
      />
    </div>
  );
}

export function MixerPanel(props: MixerPanelProps) {
  const { tracks, playing } = props;
  const [customMinutes, setCustomMinutes] = useState("60");
  return (
    <aside class="mixerPanel" aria-label="混音台">
      <h2 class="mixerTitle">混音台</h2>
      <div class="mixerTracks">
        {tracks.length === 0 ? (
          <div class="mixerEmpty">
            <p>从左侧选择声音以开始混音</p>
          </div>
        ) : (
          tracks.map((track) => (
            <TrackRow
              key={track.trackId}
              track={track}
              onUpdateVolume={props.onUpdateVolume}
              onRemoveTrack={props.onRemoveTrack}
            />
          ))
        )}
      </div>
      {tracks.length > 0 && (
        <div class="mixerControls">
          <button type="button" class="playButton" onClick={props.onTogglePlay}>
            {playing ? "暂停" : "播放"}
          </button>
          <button type="button" class="clearButton" onClick={props.onClearMix}>
            清除
          </button>
        </div>
      )}
      <PresetSectionSlot
        tracks={tracks}
        presets={props.presets}
        onSavePreset={props.onSavePreset}
        onLoadPreset={props.onLoadPreset}
        onDeletePreset={props.onDeletePreset}
      />
      <SleepTimerSection
        remainingMs={props.sleepRemainingMs}
        fading={props.sleepFading}
        customMinutes={customMinutes}
        onCustomMinutes={setCustomMinutes}
        onStart={props.onStartSleepTimer}
        onCancel={props.onCancelSleepTimer}
      />
    </aside>
  );
}
