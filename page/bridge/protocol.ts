// The typed contract between page and host: command names with their
// arguments and results, event names with their payloads.

export interface SoundsStatus {
  installed: boolean;
  sounds_dir: string;
}

export interface SoundsDownloadProgress {
  downloaded_bytes: number;
  total_bytes: number | null;
  bytes_per_sec: number;
  done: boolean;
}

export interface PresetItem {
  id: string;
  name: string;
}

export interface UiPresetsPayload {
  presets: PresetItem[];
  selectedId: string | null;
}

/** Application commands, addressed by their bare names. */
export interface AppCommands {
  sounds_status: { args: Record<string, never>; result: SoundsStatus };
  install_sounds: { args: Record<string, never>; result: SoundsStatus };
}

/** Events, by name, with the payload each carries. */
export interface EventPayloads {
  "ui://playing": boolean;
  "ui://volume": number;
  "ui://mix_count": number;
  "ui://presets": UiPresetsPayload;
  "tray://set_playing": unknown;
  "tray://set_volume": unknown;
  "tray://load_preset": unknown;
  "tray://toggle_play": unknown;
  "tray://volume_up": unknown;
  "tray://volume_down": unknown;
  "tray://clear_mix": unknown;
  "sounds://download_progress": unknown;
  /** The host is quitting: write any pending record, then answer "ui://state_saved". */
  "app://save_state": unknown;
  "ui://state_saved": null;
}

export type EventName = keyof EventPayloads;

/**
 * What the host injects into its own page before any page script runs.
 * Its presence is the marker that the page runs inside the host.
 */
export interface HostTransport {
  /** Resolves with the command's JSON result; rejects with the failure text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** The one function the host calls for every event it delivers to the page. */
  setEventSink(sink: (event: string, payload: unknown) => void): void;
}
