import { useEffect, useRef } from "preact/hooks";
import { needsPack } from "../library/needsPack";
import type { MixTrack, SoundDefinition } from "../engine/types";
import { SOUND_PANEL_ID } from "./CategorySidebar";
import { startBreath } from "./haloBreath";
import { installHaloImage } from "./haloGlow";

export interface SoundGridProps {
  sounds: readonly SoundDefinition[];
  categoryName: string;
  trackCount: number;
  trackBySoundId: ReadonlyMap<string, MixTrack>;
  isPlaying: boolean;
  onAddSound: (soundId: string) => void;
  onRemoveTrack: (trackId: string) => void;
  /** Recorded sounds cannot play yet: the pack is missing. */
  packMissing?: boolean;
  /** The recorded sound whose card was just pressed without the pack. */
  packHintFor?: string | null;
}

export const PACK_BADGE = "需下载";
export const packHintText = (name: string) => `「${name}」是录音，需先下载音频资源才能播放`;

export const SKIP_TO_MIXER = "跳到混音器";

/** Past the cards in one keypress: to the mixer's first control, or the panel itself. */
function focusMixer(): void {
  const panel = document.getElementById("mixer");
  const first =
    panel?.querySelector<HTMLElement>(".volumeSlider") ??
    panel?.querySelector<HTMLElement>("button:not(:disabled), [tabindex='0']");
  (first ?? panel)?.focus();
}

export function selectionHint(trackCount: number): string {
  return trackCount === 0 ? "未选择声音" : `已选择 ${trackCount} 个声音`;
}

export function SoundGrid(props: SoundGridProps) {
  const { sounds, categoryName, trackCount, trackBySoundId, isPlaying, onAddSound, onRemoveTrack } = props;
  const { packMissing = false, packHintFor = null } = props;
  const hinted = packHintFor === null ? undefined : sounds.find((s) => s.id === packHintFor);
  const grid = useRef<HTMLDivElement>(null);
  const breathing = isPlaying && sounds.some((s) => trackBySoundId.has(s.id));
  useEffect(() => {
    if (!breathing || !grid.current) return undefined;
    installHaloImage();
    return startBreath(grid.current);
  }, [breathing]);
  return (
    <section class="soundGridContainer" id={SOUND_PANEL_ID} role="tabpanel" aria-label={categoryName}>
      {/* Seen only when focused: the first stop after the categories, before every card. */}
      <button type="button" class="skipLink" onClick={focusMixer}>
        {SKIP_TO_MIXER}
      </button>
      <div class="categoryTitle">
        <h2 class="categoryTitleText">{categoryName}</h2>
        <p class="categoryTitleHint">{selectionHint(trackCount)}</p>
        {hinted && (
          <p class="packHint" role="status">
            {packHintText(hinted.name)}
          </p>
        )}
      </div>
      <div class="soundGrid" ref={grid}>
        {sounds.map((sound) => {
          const track = trackBySoundId.get(sound.id);
          const toggle = () => (track ? onRemoveTrack(track.trackId) : onAddSound(sound.id));
          const locked = packMissing && needsPack(sound);
          let className = "soundCard";
          if (track) className += " soundCardActive";
          if (track && isPlaying) className += " soundCardPlaying";
          if (locked) className += " soundCardLocked";
          if (sound.id === packHintFor) className += " soundCardHinted";
          return (
            <div
              key={sound.id}
              class={className}
              role="button"
              tabIndex={0}
              aria-pressed={track !== undefined}
              onClick={toggle}
              onKeyDown={(event) => {
                if (event.key !== "Enter" && event.key !== " ") return;
                // Space would otherwise scroll the grid.
                event.preventDefault();
                if (!event.repeat) toggle();
              }}
            >
              <div class="soundCardName">{sound.name}</div>
              {/* Seen, not read: the name stays the card's accessible name; the status above says why. */}
              {locked && (
                <span class="soundCardBadge" aria-hidden="true">
                  {PACK_BADGE}
                </span>
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}
