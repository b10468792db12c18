import { emit, listen } from "../bridge";
import { PresetRepublisher, publishPresets } from "../presets/publish";
import type { MainScreenModel } from "./mainScreenModel";

/** The step of the host's volume-up and volume-down requests. */
export const VOLUME_STEP = 0.05;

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

  // The bridge has read each payload as its type and dropped those that are not.
  // The output's state first: a request to play then finds it known.
  const unlisten = [
    listen("app://audio_output", (available) => model.setOutputAvailable(available)),
    listen("tray://set_playing", (play) => quietly(model.setPlayingState(play))),
    listen("tray://toggle_play", () => quietly(model.setPlayingState(!model.state.playing))),
    listen("tray://set_volume", (volume) => model.setMasterVolume(volume)),
    listen("tray://volume_up", () => model.setMasterVolume(model.state.masterVolume + VOLUME_STEP)),
    listen("tray://volume_down", () => model.setMasterVolume(model.state.masterVolume - VOLUME_STEP)),
    listen("tray://clear_mix", () => quietly(model.clearMix())),
    listen("tray://load_preset", (id) => quietly(model.loadPreset(id))),
  ];

  return () => {
    unsubscribe();
    republisher.cancel();
    for (const stop of unlisten) stop();
  };
}
