import { emit, listen } from "../bridge";
import { PresetRepublisher, publishPresets } from "../presets/publish";
import type { MainScreenModel } from "./mainScreenModel";

/** The step of the host's volume-up and volume-down requests. */
export const VOLUME_STEP = 0.05;

/**
 * The page's usual reading of a loose value as a number: numbers as they are,
 * strings by their decimal reading (blank gives 0), true 1, false and null 0,
 * anything else not a number at all.
 */
export function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return Number(value);
  if (typeof value === "boolean") return value ? 1 : 0;
  if (value === null) return 0;
  return Number.NaN;
}

// Failed engine operations end quietly, as they do for clicks in the window.
const quietly = (operation: Promise<unknown>) => void operation.catch(() => {});

/**
 * Reports the screen's state to the host (its tray mirrors it) and performs
 * the host's tray requests as if they were made in the window. Every request
 * reads the model's state as it is when the event arrives.
 */
export function connectHost(model: MainScreenModel): () => void {
  const { playing, masterVolume, mix } = model.state;
  emit("ui://playing", playing);
  emit("ui://volume", masterVolume);
  emit("ui://mix_count", mix.length);

  const republisher = new PresetRepublisher();
  const unsubscribe = model.subscribe((next, previous) => {
    if (next.playing !== previous.playing) emit("ui://playing", next.playing);
    if (!Object.is(next.masterVolume, previous.masterVolume)) emit("ui://volume", next.masterVolume);
    if (next.mix.length !== previous.mix.length) emit("ui://mix_count", next.mix.length);
    if (!next.stateLoaded) return;
    if (!previous.stateLoaded) publishPresets(next.presets);
    if (next.presets !== previous.presets || !previous.stateLoaded) republisher.restart(next.presets);
  });

  const unlisten = [
    listen("tray://set_playing", (payload) => {
      if (typeof payload === "boolean") quietly(model.setPlayingState(payload));
    }),
    listen("tray://toggle_play", () => quietly(model.setPlayingState(!model.state.playing))),
    listen("tray://set_volume", (payload) => {
      const volume = toNumber(payload);
      if (Number.isFinite(volume)) model.setMasterVolume(volume);
    }),
    listen("tray://volume_up", () => model.setMasterVolume(model.state.masterVolume + VOLUME_STEP)),
    listen("tray://volume_down", () => model.setMasterVolume(model.state.masterVolume - VOLUME_STEP)),
    listen("tray://clear_mix", () => quietly(model.clearMix())),
    listen("tray://load_preset", (payload) => {
      if (typeof payload === "string" && payload !== "") quietly(model.loadPreset(payload));
    }),
  ];

  return () => {
    unsubscribe();
    republisher.cancel();
    for (const stop of unlisten) stop();
  };
}
