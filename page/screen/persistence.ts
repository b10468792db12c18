import { Store } from "../bridge/store";
import { isInHost } from "../bridge";
import { clampUnit } from "../engine/clampUnit";
import { newTrackId } from "../engine/newTrackId";
import type { Preset, PresetTrack } from "../presets/types";

export const STORE_FILE = "sonavel.v1.json";
export const STORE_KEY = "state";
export const BROWSER_STORAGE_KEY = "sonavel.v1.state";
export const DEFAULT_MASTER_VOLUME = 0.6;

export interface PersistedTrack {
  trackId: string;
  soundId: string;
  volume: number;
}

export interface PersistedState {
  version: 1;
  globalVolume: number;
  presets: Preset[];
  mix: PersistedTrack[];
}

export function defaultRecord(): PersistedState {
  return { version: 1, globalVolume: DEFAULT_MASTER_VOLUME, presets: [], mix: [] };
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function listOf<T>(value: unknown, read: (element: Json) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const element of value) {
    const item = isObject(element) ? read(element) : null;
    if (item) out.push(item);
  }
  return out;
}

const readPresetTrack = (t: Json): PresetTrack | null =>
  typeof t.soundId === "string" && typeof t.volume === "number"
    ? { soundId: t.soundId, volume: clampUnit(t.volume) }
    : null;

function readPreset(p: Json): Preset | null {
  const { id, name, tracks, createdAt, updatedAt } = p;
  if (typeof id !== "string" || typeof name !== "string" || !Array.isArray(tracks)) return null;
  if (typeof createdAt !== "number" || typeof updatedAt !== "number") return null;
  return { id, name, tracks: listOf(tracks, readPresetTrack), createdAt, updatedAt };
}

const readMixTrack = (t: Json): PersistedTrack | null =>
  typeof t.trackId === "string" && typeof t.soundId === "string" && typeof t.volume === "number"
    ? { trackId: t.trackId, soundId: t.soundId, volume: clampUnit(t.volume) }
    : null;

/** A track id seen earlier gets a fresh one: removing one track must not remove its twin. */
function withUniqueTrackIds(mix: PersistedTrack[]): PersistedTrack[] {
  const seen = new Set<string>();
  return mix.map((track) => {
    const unique = seen.has(track.trackId) ? { ...track, trackId: newTrackId() } : track;
    seen.add(unique.trackId);
    return unique;
  });
}

/**
 * A hand-edited or damaged record must never break the screen: lists that are
 * not lists read as empty and malformed elements are skipped, volumes are held
 * to 0…1 and repeated track ids are made unique. Anything but version 1 is not
 * ours to read.
 */
export function readRecord(value: unknown): PersistedState {
  if (!isObject(value) || value.version !== 1) return defaultRecord();
  return {
    version: 1,
    globalVolume: typeof value.globalVolume === "number" ? clampUnit(value.globalVolume) : DEFAULT_MASTER_VOLUME,
    presets: listOf(value.presets, readPreset),
    mix: withUniqueTrackIds(listOf(value.mix, readMixTrack)),
  };
}

// Opened once per page; a failed opening may be retried by a later call.
let openStore: Promise<Store> | null = null;

function store(): Promise<Store> {
  if (!openStore) {
    const opening = Store.load(STORE_FILE);
    openStore = opening;
    opening.catch(() => {
      if (openStore === opening) openStore = null;
    });
  }
  return openStore;
}

/** Forgets the opened store; for tests that swap hosts. */
export function resetStoreHandle(): void {
  openStore = null;
}

/** Rejects when the host's store cannot be opened or read. */
export async function loadPersistedState(): Promise<PersistedState> {
  if (isInHost()) return readRecord(await (await store()).get(STORE_KEY));
  let text: string | null = null;
  try {
    text = globalThis.localStorage?.getItem(BROWSER_STORAGE_KEY) ?? null;
  } catch {
    // Storage switched off by the browser: as good as empty.
  }
  if (text === null) return defaultRecord();
  try {
    return readRecord(JSON.parse(text));
  } catch {
    return defaultRecord();
  }
}

/**
 * The backup of a store file that held no readable record, or null. The host
 * keeps the file's bytes under that name and opens an empty store, so the
 * session's changes are saved to a fresh record.
 */
export async function unreadableStoreBackup(): Promise<string | null> {
  if (!isInHost()) return null;
  return (await store()).unreadableBackup();
}

export async function savePersistedState(record: PersistedState): Promise<void> {
  if (isInHost()) {
    const opened = await store();
    await opened.set(STORE_KEY, record);
    await opened.save();
    return;
  }
  try {
    globalThis.localStorage?.setItem(BROWSER_STORAGE_KEY, JSON.stringify(record));
  } catch {
    // Quota or privacy mode: the next change tries again.
  }
}
