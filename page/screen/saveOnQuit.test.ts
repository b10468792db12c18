import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { resetListeners, setTransport, type HostTransport } from "../bridge";
import { MainScreenModel } from "./mainScreenModel";
import { resetStoreHandle } from "./persistence";
import { pageDeps } from "./screenDeps";
import { FakeEngine, tick } from "./testing/fakeScreen";

/** A host with a store file and an event bridge; logs commands as "name key/event". */
function host(state: unknown, failingStore = false) {
  const log: string[] = [];
  let sink: (event: string, payload: unknown) => void = () => {};
  const transport: HostTransport = {
    async invoke(cmd, args) {
      log.push([cmd, args.key ?? args.event].filter(Boolean).join(" "));
      if (cmd === "store.load") return 1;
      if (cmd === "store.get") return [state, true];
      if (failingStore && (cmd === "store.set" || cmd === "store.save")) throw "disk full";
      if (cmd === "sounds_status") return { installed: true, sounds_dir: "/s" };
      return null;
    },
    setEventSink(fn) {
      sink = fn;
    },
  };
  return { transport, log, send: (event: string) => sink(event, null) };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetStoreHandle();
});
afterEach(() => {
  setTransport(undefined);
  resetListeners();
  vi.useRealTimers();
});

async function startInHost(failingStore = false) {
  const h = host(
    { version: 1, globalVolume: 0.6, presets: [], mix: [{ trackId: "t1", soundId: "noise_pink", volume: 0.3 }] },
    failingStore,
  );
  setTransport(h.transport);
  const model = new MainScreenModel({
    ...pageDeps(),
    createEngine: () => new FakeEngine(),
    watchSystem: () => () => {},
  });
  model.start();
  await tick(500);
  h.log.length = 0;
  return { h, model };
}

// Store writes and the answer; the page's reports to the tray go on meanwhile and do not count.
const writes = (log: string[]) => log.filter((l) => l.startsWith("store.") || l === "event.emit ui://state_saved");

it("a quit writes the pending change at once, then answers; the debounce does not write again", async () => {
  const { h, model } = await startInHost();
  model.updateTrackVolume("t1", 0.8);
  h.send("app://save_state");
  await tick(0);
  expect(writes(h.log)).toEqual(["store.set state", "store.save", "event.emit ui://state_saved"]);
  await tick(1000);
  expect(writes(h.log)).toHaveLength(3);
});

it("a quit with nothing pending answers without writing", async () => {
  const { h } = await startInHost();
  h.send("app://save_state");
  await tick(0);
  expect(writes(h.log)).toEqual(["event.emit ui://state_saved"]);
});

it("a quit answers also when the write fails", async () => {
  const { h, model } = await startInHost(true);
  model.savePreset("晚安");
  h.send("app://save_state");
  await tick(0);
  expect(writes(h.log)).toEqual(["store.set state", "event.emit ui://state_saved"]);
});
