import { vi } from "vitest";
import { resetListeners, setTransport, type HostTransport } from "../../bridge";
import { MainScreenModel } from "../mainScreenModel";
import type { PersistedState } from "../persistence";
import { resetStoreHandle } from "../persistence";
import { pageDeps } from "../screenDeps";
import { FakeEngine } from "./fakeScreen";

export interface Sent {
  at: number;
  event: string;
  payload: unknown;
}

/**
 * The host as the page sees it: a store file holding `record`, and an event
 * bridge that logs what the page emits (with the fake clock's time) and
 * delivers the host's events to the page's listeners.
 */
export function fakeHost(record: PersistedState) {
  const sent: Sent[] = [];
  const stored: unknown[] = [];
  const listening = new Set<string>();
  let sink: (event: string, payload: unknown) => void = () => {};
  let failSaves = false;
  const transport: HostTransport = {
    async invoke(cmd, args) {
      switch (cmd) {
        case "event.emit":
          sent.push({ at: Date.now(), event: String(args.event), payload: args.payload });
          return null;
        case "event.listen":
          listening.add(String(args.event));
          return null;
        case "event.unlisten":
          listening.delete(String(args.event));
          return null;
        case "store.load":
          return 1;
        case "store.get":
          return [record, true];
        case "store.set":
          if (failSaves) throw "disk full";
          stored.push(JSON.parse(JSON.stringify(args.value)));
          return null;
        case "store.save":
          if (failSaves) throw "disk full";
          return null;
        case "sounds_status":
          return { installed: true, sounds_dir: "/sounds" };
        default:
          throw `unknown command ${cmd}`;
      }
    },
    setEventSink(fn) {
      sink = fn;
    },
  };
  return {
    transport,
    sent,
    /** Every record written to the store, oldest first. */
    stored,
    listening,
    /** Delivers a host event; without a payload, null as the host sends for "no payload". */
    send: (event: string, ...payload: [unknown?]) => sink(event, payload.length > 0 ? payload[0] : null),
    failSaves: (fail: boolean) => {
      failSaves = fail;
    },
    /** Payloads of one event, in order, from the `from`-th sent event on. */
    payloads(event: string, from = 0) {
      return sent
        .slice(from)
        .filter((s) => s.event === event)
        .map((s) => s.payload);
    },
  };
}

export type FakeHost = ReturnType<typeof fakeHost>;

/** The real screen with its real host link and persistence, on fake engines. */
export function screenInHost(record: PersistedState) {
  resetStoreHandle();
  resetListeners();
  const host = fakeHost(record);
  setTransport(host.transport);
  const engines: FakeEngine[] = [];
  const model = new MainScreenModel({
    ...pageDeps(),
    createEngine: () => {
      const engine = new FakeEngine();
      engines.push(engine);
      return engine;
    },
    watchSystem: () => () => {},
  });
  return {
    model,
    host,
    engines,
    get engine(): FakeEngine {
      return engines.at(-1)!;
    },
    /** Starts the screen and lets the stored record arrive. */
    async start() {
      model.start();
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

export function leaveHost(): void {
  setTransport(undefined);
  resetListeners();
  resetStoreHandle();
}
