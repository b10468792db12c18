// The typed contract between page and host: command names with their
// arguments and results, event names with their payloads. The shared
// declaration both sides follow is protocol/protocol.json; a test holds this
// file to it, name for name and type for type.

import { aBoolean, aDownloadProgress, aFiniteNumber, aNonEmptyString, ignored } from "./decode";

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

type NoArgs = Record<string, never>;

/** Host commands, addressed by their names. */
export interface Commands {
  sounds_status: { args: NoArgs; result: SoundsStatus };
  install_sounds: { args: NoArgs; result: SoundsStatus };
  "store.load": { args: { path: string }; result: number };
  /** The value and whether the key exists. */
  "store.get": { args: { rid: number; key: string }; result: [unknown, boolean] };
  "store.set": { args: { rid: number; key: string; value: unknown }; result: null };
  "store.delete": { args: { rid: number; key: string }; result: boolean };
  "store.save": { args: { rid: number }; result: null };
  /** The backup kept of a store file that held no readable record, or null. */
  "store.unreadable_backup": { args: { rid: number }; result: string | null };
  "path.resolve_directory": { args: { directory: "AppData" }; result: string };
  "path.join": { args: { paths: string[] }; result: string };
  "event.listen": { args: { event: string }; result: null };
  "event.unlisten": { args: { event: string }; result: null };
  "event.emit": { args: { event: string; payload: unknown }; result: null };
}

export type CommandName = keyof Commands;

const commandSet = {
  sounds_status: true,
  install_sounds: true,
  "store.load": true,
  "store.get": true,
  "store.set": true,
  "store.delete": true,
  "store.save": true,
  "store.unreadable_backup": true,
  "path.resolve_directory": true,
  "path.join": true,
  "event.listen": true,
  "event.unlisten": true,
  "event.emit": true,
} as const satisfies Record<CommandName, true>;

export const commandNames = Object.keys(commandSet) as CommandName[];

/** Events the page sends, with their payloads. */
export interface PageEvents {
  "ui://playing": boolean;
  "ui://volume": number;
  /** For whoever wants it: the host does not listen. */
  "ui://mix_count": number;
  "ui://presets": UiPresetsPayload;
  /** The answer to "app://save_state", once any pending record is written. */
  "ui://state_saved": null;
}

/** Events the host sends, with the payloads the page reads from them. */
export interface HostEvents {
  "tray://set_playing": boolean;
  "tray://set_volume": number;
  "tray://load_preset": string;
  // The page answers these four, although the host's tray sends none of them today.
  "tray://toggle_play": null;
  "tray://volume_up": null;
  "tray://volume_down": null;
  "tray://clear_mix": null;
  "sounds://download_progress": SoundsDownloadProgress;
  /** The host is quitting: write any pending record, then answer "ui://state_saved". */
  "app://save_state": null;
  /** Whether the sound server is there: sent when the page listens and at each change. */
  "app://audio_output": boolean;
}

export type PageEventName = keyof PageEvents;
export type HostEventName = keyof HostEvents;
export type EventPayloads = PageEvents & HostEvents;
export type EventName = keyof EventPayloads;

/** Each payload's type as the shared declaration writes it. */
export const pageEvents = {
  "ui://playing": { payload: "boolean" },
  "ui://volume": { payload: "number" },
  "ui://mix_count": { payload: "number" },
  "ui://presets": { payload: "UiPresetsPayload" },
  "ui://state_saved": { payload: "null" },
} as const satisfies { [E in PageEventName]: { payload: string } };

/**
 * Each payload's declared type and its reading: a payload that does not read
 * as its type is dropped before any listener sees it.
 */
export const hostEvents = {
  "tray://set_playing": { payload: "boolean", decode: aBoolean },
  "tray://set_volume": { payload: "number", decode: aFiniteNumber },
  "tray://load_preset": { payload: "string", decode: aNonEmptyString },
  "tray://toggle_play": { payload: "null", decode: ignored },
  "tray://volume_up": { payload: "null", decode: ignored },
  "tray://volume_down": { payload: "null", decode: ignored },
  "tray://clear_mix": { payload: "null", decode: ignored },
  "sounds://download_progress": { payload: "SoundsDownloadProgress", decode: aDownloadProgress },
  "app://save_state": { payload: "null", decode: ignored },
  "app://audio_output": { payload: "boolean", decode: aBoolean },
} as const satisfies {
  [E in HostEventName]: { payload: string; decode: (payload: unknown) => HostEvents[E] | undefined };
};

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
