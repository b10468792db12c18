// Renders what the real engine builds into an OfflineAudioContext, by
// handing the engine that context where it would create its own.

import { AudioEngine } from "../engine/AudioEngine";
import type { SoundDefinition } from "../engine/types";

export const SAMPLE_RATE = 48000;

export interface OfflineSession {
  engine: AudioEngine;
  context: OfflineAudioContext;
}

export async function renderEngine(
  sounds: readonly SoundDefinition[],
  seconds: number,
  drive: (session: OfflineSession) => Promise<void>,
  initialMasterVolume = 1,
): Promise<Float32Array> {
  const context = new OfflineAudioContext(1, Math.round(seconds * SAMPLE_RATE), SAMPLE_RATE);
  const original = globalThis.AudioContext;
  globalThis.AudioContext = function () {
    return context;
  } as unknown as typeof AudioContext;
  const engine = new AudioEngine(sounds);
  try {
    engine.setGlobalVolume(initialMasterVolume);
    await engine.ensureReady();
  } finally {
    globalThis.AudioContext = original;
  }
  await drive({ engine, context });
  const rendered = await context.startRendering();
  return rendered.getChannelData(0);
}

/** Runs `action` with the render paused at `seconds`; resolves with the context time it ran at. */
export function atRenderTime(context: OfflineAudioContext, seconds: number, action: () => void): Promise<number> {
  return new Promise((resolve) => {
    void context.suspend(seconds).then(() => {
      const now = context.currentTime;
      action();
      resolve(now);
      return context.resume();
    });
  });
}

export function sound(id: string, source: SoundDefinition["source"]): SoundDefinition {
  return { id, name: id, category: "Test", source, defaultVolume: 1 };
}
