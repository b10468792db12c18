import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { MixTrack } from "../engine/types";
import type { RemovedPreset } from "../presets/operations";
import type { Preset } from "../presets/types";
import { formatPercent } from "./format";
import { CrossIcon } from "./icons";
import { SleepTimerSection } from "./SleepTimerSection";
import { PresetSectionSlot } from "./slots";
import { holdWhileAttended, useUndoOffers } from "./undoOffers";

type Attended = ReturnType<typeof holdWhileAttended>;

export interface MixerPanelProps {
  tracks: readonly MixTrack[];
  playing: boolean;
  onUpdateVolume: (trackId: string, volume: number) => void;
  onRemoveTrack: (trackId: string) => void;
  onTogglePlay: () => void;
  onClearMix: () => void;
  /** Undoes 清除 with the mix and play state it took away. */
  onRestoreMix: (tracks: readonly MixTrack[], playing: boolean) => void;
  masterVolume: number;
  onUnmute: () => void;
  presets: readonly Preset[];
  onSavePreset: (name: string) => void;
  onLoadPreset: (id: string) => void;
  onDeletePreset: (id: string) => RemovedPreset | null;
  onRestorePreset: (removed: RemovedPreset) => void;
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

export const MUTED_TEXT = "已静音";
export const clearedText = (count: number) => `已清除 ${count} 个声音`;

interface ClearedMix {
  tracks: readonly MixTrack[];
  playing: boolean;
}

/** The master volume is at 0: the mix may be playing, and this says why nothing is heard. */
function MutedLine({ onUnmute }: { onUnmute: () => void }) {
  return (
    <div class="mutedLine" role="group" aria-label={MUTED_TEXT}>
      <p class="mutedText">{MUTED_TEXT}</p>
      <button type="button" class="mutedButton" onClick={onUnmute}>
        取消静音
      </button>
    </div>
  );
}

function ClearedLine({ count, onUndo, attended }: { count: number; onUndo: () => void; attended: Attended }) {
  return (
    <div class="undoLine mixerUndo" {...attended}>
      <p class="undoText" role="status">
        {clearedText(count)}
      </p>
      <button type="button" class="undoButton" aria-label="撤销清除" onClick={onUndo}>
        撤销
      </button>
    </div>
  );
}

/**
 * 播放 and 清除, or after a clear the line that takes it back, in the same
 * place and height, so nothing below moves under the pointer.
 */
function Transport({ tracks, playing, onTogglePlay, onClearMix, onRestoreMix }: MixerPanelProps) {
  const cleared = useUndoOffers<ClearedMix>();
  const { offers, drop } = cleared;
  const offer = offers.get("mix");
  const slot = useRef<HTMLDivElement>(null);
  const focusNext = useRef<string | null>(null);
  // A new mix makes the old one's undo moot.
  useEffect(() => {
    if (tracks.length > 0) drop("mix");
  }, [tracks.length, drop]);
  useLayoutEffect(() => {
    const wanted = focusNext.current;
    if (!wanted) return;
    focusNext.current = null;
    slot.current?.querySelector<HTMLElement>(wanted)?.focus();
  });
  const clear = (event: Event) => {
    if (tracks.length > 0) cleared.offer("mix", { tracks, playing });
    if (event.currentTarget === document.activeElement) focusNext.current = ".undoButton";
    onClearMix();
  };
  const undo = ({ tracks: before, playing: wasPlaying }: ClearedMix) => {
    drop("mix");
    if (slot.current?.contains(document.activeElement)) focusNext.current = ".clearButton";
    onRestoreMix(before, wasPlaying);
  };
  return (
    <div class="mixerControls" ref={slot}>
      {tracks.length > 0 ? (
        <>
          <button type="button" class="playButton" onClick={onTogglePlay}>
            {playing ? "暂停" : "播放"}
          </button>
          <button type="button" class="clearButton" onClick={clear}>
            清除
          </button>
        </>
      ) : (
        offer && (
          <ClearedLine
            count={offer.tracks.length}
            onUndo={() => undo(offer)}
            attended={holdWhileAttended(cleared, "mix")}
          />
        )
      )}
    </div>
  );
}

export function MixerPanel(props: MixerPanelProps) {
  const { tracks } = props;
  const [customMinutes, setCustomMinutes] = useState("60");
  return (
    <aside class="mixerPanel" id="mixer" tabIndex={-1} aria-label="混音台">
      <h2 class="mixerTitle">混音台</h2>
      {props.masterVolume === 0 && <MutedLine onUnmute={props.onUnmute} />}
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
      <Transport {...props} />
      <PresetSectionSlot
        tracks={tracks}
        presets={props.presets}
        onSavePreset={props.onSavePreset}
        onLoadPreset={props.onLoadPreset}
        onDeletePreset={props.onDeletePreset}
        onRestorePreset={props.onRestorePreset}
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
