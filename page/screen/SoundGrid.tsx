import type { MixTrack, SoundDefinition } from "../engine/types";

export interface SoundGridProps {
  sounds: readonly SoundDefinition[];
  categoryName: string;
  trackCount: number;
  trackBySoundId: ReadonlyMap<string, MixTrack>;
  isPlaying: boolean;
  onAddSound: (soundId: string) => void;
  onRemoveTrack: (trackId: string) => void;
}

export function selectionHint(trackCount: number): string {
  return trackCount === 0 ? "未选择声音" : `已选择 ${trackCount} 个声音`;
}

export function SoundGrid(props: SoundGridProps) {
  const { sounds, categoryName, trackCount, trackBySoundId, isPlaying, onAddSound, onRemoveTrack } = props;
  return (
    <section class="soundGridContainer" role="tabpanel" aria-label={categoryName}>
      <div class="categoryTitle">
        <h2 class="categoryTitleText">{categoryName}</h2>
        <div class="categoryTitleHint">{selectionHint(trackCount)}</div>
      </div>
      <div class="soundGrid">
        {sounds.map((sound) => {
          const track = trackBySoundId.get(sound.id);
          const toggle = () => (track ? onRemoveTrack(track.trackId) : onAddSound(sound.id));
          let className = "soundCard";
          if (track) className += " soundCardActive";
          if (track && isPlaying) className += " soundCardPlaying";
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
            </div>
          );
        })}
      </div>
    </section>
  );
}
