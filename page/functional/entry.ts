// The production engine and catalogue, handed to the host's functional test.

import { soundCatalogue } from "../catalogue";
import { AudioEngine } from "../engine";
import { noiseFillTimesMs } from "../engine/testing/noiseFillTimes";

export interface EngineProbe {
  engine: AudioEngine;
  noiseFillTimesMs: typeof noiseFillTimesMs;
}

declare global {
  interface Window {
    engineProbe?: EngineProbe;
  }
}

// Set last: load-changed can finish before module scripts have run.
window.engineProbe = { engine: new AudioEngine(soundCatalogue), noiseFillTimesMs };
