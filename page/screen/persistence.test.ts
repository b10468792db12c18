import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../bridge";
import type { HostTransport } from "../bridge";
import { resolveSoundUrl } from "../library";
import {
  BROWSER_STORAGE_KEY,
  defaultRecord,
  loadPersistedState,
  readRecord,
  resetStoreHandle,
  savePersistedState,
  unreadableStoreBackup,
  type PersistedState,
} from "./persistence";
import { querySoundsStatus } from "./soundsStatus";

const preset = { id: "p1", name: "雨夜", tracks: [{ soundId: "noise_pink", volume: 0.3 }], createdAt: 1, updatedAt: 2 };
const track = { trackId: "t1", soundId: "noise_pink", volume: 0.4 };

describe("reading a stored record", () => {
  it.each<[string, unknown, PersistedState]>([
    ["nothing", undefined, defaultRecord()],
    ["a list", [], defaultRecord()],
    ["version 2", { version: 2, globalVolume: 0.1, presets: [preset], mix: [track] }, defaultRecord()],
    ['version "1"', { version: "1", globalVolume: 0.1, presets: [], mix: [] }, defaultRecord()],
    [
      "a good record",
      { version: 1, globalVolume: 0.5, presets: [preset], mix: [track] },
      { version: 1, globalVolume: 0.5, presets: [preset], mix: [track] },
    ],
    [
      "volumes outside 0…1, held to it",
      {
        version: 1,
        globalVolume: 7,
        presets: [{ ...preset, tracks: [{ soundId: "tone_528", volume: -2 }] }],
        mix: [{ ...track, volume: 1.5 }],
      },
      {
        version: 1,
        globalVolume: 1,
        presets: [{ ...preset, tracks: [{ soundId: "tone_528", volume: 0 }] }],
        mix: [{ ...track, volume: 1 }],
      },
    ],
    [
      "presets and mix that are not lists",
      { version: 1, globalVolume: 0.2, presets: { a: preset }, mix: "t1" },
      { version: 1, globalVolume: 0.2, presets: [], mix: [] },
    ],
    ["no members but the version", { version: 1 }, defaultRecord()],
    [
      "malformed elements among good ones",
      {
        version: 1,
        globalVolume: 0.2,
        presets: [
          null,
          7,
          { ...preset, name: 5 },
          { id: "p2", name: "x" },
          { ...preset, tracks: [{ soundId: "tone_528", volume: "loud" }, null, preset.tracks[0]] },
        ],
        mix: [track, { ...track, volume: null }, { soundId: "noise_white", volume: 0.2 }, "t2", [track]],
      },
      { version: 1, globalVolume: 0.2, presets: [{ ...preset, tracks: [preset.tracks[0]!] }], mix: [track] },
    ],
  ])("%s", (_what, stored, expected) => {
    expect(readRecord(stored)).toEqual(expected);
  });

  it("gives a repeated track id a fresh one and keeps the first", () => {
    const twin = { trackId: "t1", soundId: "tone_528", volume: 0.2 };
    const { mix } = readRecord({ version: 1, globalVolume: 0.6, presets: [], mix: [track, twin, { ...twin }] });
    expect(mix.map((t) => t.soundId)).toEqual(["noise_pink", "tone_528", "tone_528"]);
    expect(mix[0]!.trackId).toBe("t1");
    expect(new Set(mix.map((t) => t.trackId)).size).toBe(3);
  });
});

describe("browser storage", () => {
  const items = new Map<string, string>();
  beforeEach(() => {
    items.clear();
    setTransport(null);
    Object.assign(globalThis, {
      localStorage: {
        getItem: (k: string) => items.get(k) ?? null,
        setItem: (k: string, v: string) => void items.set(k, v),
      },
    });
  });
  afterEach(() => {
    setTransport(undefined);
    Reflect.deleteProperty(globalThis, "localStorage");
  });

  it.each([
    ["nothing stored", null],
    ["not JSON", "{version:1"],
    ["JSON but not an object", "1"],
    ["no version", JSON.stringify({ globalVolume: 0.2 })],
  ])("%s reads as the default record", async (_what, text) => {
    if (text !== null) items.set(BROWSER_STORAGE_KEY, text);
    await expect(loadPersistedState()).resolves.toEqual(defaultRecord());
  });

  it("writes the JSON text under its key and reads it back", async () => {
    const record: PersistedState = { version: 1, globalVolume: 0.3, presets: [preset], mix: [track] };
    await savePersistedState(record);
    expect(items.get(BROWSER_STORAGE_KEY)).toBe(JSON.stringify(record));
    await expect(loadPersistedState()).resolves.toEqual(record);
  });

  it("ignores a storage that refuses to write", async () => {
    Object.assign(globalThis, {
      localStorage: {
        getItem: () => null,
        setItem: () => {
          throw new Error("QuotaExceededError");
        },
      },
    });
    await expect(savePersistedState(defaultRecord())).resolves.toBeUndefined();
  });
});

/** A host whose store holds one JSON object per opened file, as the host's store service does. */
function storeHost(initial: Record<string, unknown>, failing: Set<string> = new Set(), status: unknown = null) {
  const file: Record<string, unknown> = { ...initial };
  const calls: string[] = [];
  const transport: HostTransport = {
    async invoke(cmd, args) {
      calls.push(cmd);
      if (failing.has(cmd)) throw "store failure";
      switch (cmd) {
        case "store.load":
          return 3;
        case "store.get":
          return Object.hasOwn(file, String(args.key)) ? [file[String(args.key)], true] : [null, false];
        case "store.set":
          file[String(args.key)] = args.value;
          return null;
        case "sounds_status":
          return status;
        default:
          return null;
      }
    },
    setEventSink() {},
  };
  return { transport, calls, file };
}

describe("host store", () => {
  beforeEach(() => resetStoreHandle());
  afterEach(() => setTransport(undefined));

  it('reads and writes the key "state" of one store opened once, saving after each set', async () => {
    const host = storeHost({ state: { version: 1, globalVolume: 0.2, presets: "broken", mix: [track] } });
    setTransport(host.transport);
    await expect(loadPersistedState()).resolves.toEqual({ version: 1, globalVolume: 0.2, presets: [], mix: [track] });
    await savePersistedState(defaultRecord());
    expect(host.file.state).toEqual(defaultRecord());
    expect(host.calls).toEqual(["store.load", "store.get", "store.set", "store.save"]);
  });

  it("asks the opened store which backup the host kept, if any", async () => {
    for (const backup of ["sonavel.v1.json.unreadable-20261214-014500", null]) {
      resetStoreHandle();
      const host = storeHost({});
      const invoke = host.transport.invoke;
      host.transport.invoke = (cmd, args) =>
        cmd === "store.unreadable_backup"
          ? Promise.resolve(args.rid === 3 ? backup : "wrong store")
          : invoke(cmd, args);
      setTransport(host.transport);
      await loadPersistedState();
      await expect(unreadableStoreBackup()).resolves.toBe(backup);
      expect(host.calls).toEqual(["store.load", "store.get"]);
    }
  });

  it.each(["store.load", "store.get"])("fails the read when %s fails", async (cmd) => {
    setTransport(storeHost({}, new Set([cmd])).transport);
    await expect(loadPersistedState()).rejects.toBe("store failure");
  });

  it.each<[string, unknown, boolean, string]>([
    [
      "installed",
      { installed: true, sounds_dir: "/data/sounds" },
      true,
      "asset://localhost/%2Fdata%2Fsounds%2Frain%2Fthunder.mp3",
    ],
    [
      "not installed",
      { installed: false, sounds_dir: "/data/sounds" },
      false,
      "asset://localhost/%2Fdata%2Fsounds%2Frain%2Fthunder.mp3",
    ],
    ["installed as a string, no directory", { installed: "true" }, false, "/sounds/rain/thunder.mp3"],
  ])(
    "the start-up status call, %s, answers installed=%s and feeds the locator",
    async (_what, reply, installed, url) => {
      setTransport(storeHost({}, new Set(), reply).transport);
      await expect(querySoundsStatus()).resolves.toBe(installed);
      await expect(resolveSoundUrl("/sounds/rain/thunder.mp3")).resolves.toBe(url);
    },
  );

  it("a rejected status call counts as not installed and clears the locator's directory", async () => {
    setTransport(storeHost({}, new Set(), { installed: true, sounds_dir: "/data/sounds" }).transport);
    await querySoundsStatus();
    setTransport(storeHost({}, new Set(["sounds_status"])).transport);
    await expect(querySoundsStatus()).resolves.toBe(false);
    await expect(resolveSoundUrl("/sounds/rain/thunder.mp3")).resolves.toBe("/sounds/rain/thunder.mp3");
  });
});
