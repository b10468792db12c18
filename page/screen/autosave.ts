import type { PersistedState } from "./persistence";
import type { ScreenStore } from "./screenState";

export const SAVE_DEBOUNCE_MS = 500;

/**
 * Writes the persisted record 500 ms after the last change of the mix, the
 * master volume or the presets (any new list, even with the same content),
 * and once after the stored record was read. Nothing is written before that
 * read, so a store that could not be read is never overwritten.
 */
export class Autosave {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private writes = 0;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly store: ScreenStore,
    private readonly write: (record: PersistedState) => Promise<void>,
  ) {
    this.unsubscribe = store.subscribe((next, previous) => {
      const recordChanged =
        next.mix !== previous.mix ||
        next.presets !== previous.presets ||
        !Object.is(next.masterVolume, previous.masterVolume);
      if (next.stateLoaded && (recordChanged || !previous.stateLoaded)) this.schedule();
    });
  }

  /** Writes a change still waiting for its debounce at once; for a quit that would lose it. */
  flush(): Promise<void> {
    if (this.timer === undefined) return Promise.resolve();
    clearTimeout(this.timer);
    return this.saveNow();
  }

  dispose(): void {
    this.unsubscribe();
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.saveNow(), SAVE_DEBOUNCE_MS);
  }

  private saveNow(): Promise<void> {
    this.timer = undefined;
    const { masterVolume, presets, mix } = this.store.state;
    const write = ++this.writes;
    // A failed write is not retried: the next change writes again. Until one
    // succeeds, the screen says why, and keeps working on what it holds.
    return this.write({
      version: 1,
      globalVolume: masterVolume,
      presets: [...presets],
      mix: mix.map(({ trackId, soundId, volume }) => ({ trackId, soundId, volume })),
    }).then(
      () => this.settled(write, null),
      (reason: unknown) => this.settled(write, typeof reason === "string" ? reason : String(reason)),
    );
  }

  private settled(write: number, error: string | null): void {
    // Only the newest write speaks for the file.
    if (write === this.writes && this.store.state.saveError !== error) this.store.set({ saveError: error });
  }
}
