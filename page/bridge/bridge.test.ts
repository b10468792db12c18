import { afterEach, describe, expect, it, vi } from "vitest";
import { toNumber } from "./decode";
import { convertFileSrc, emit, invoke, isInHost, listen, resetListeners, setTransport } from "./index";
import type { HostEventName, HostTransport } from "./protocol";
import { Store } from "./store";

type Call = { cmd: string; args: Record<string, unknown> };

/** A host stand-in whose replies the test settles by hand, in any order. */
function fakeHost() {
  const calls: Call[] = [];
  const pending: { cmd: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  let sink: ((event: string, payload: unknown) => void) | null = null;
  const transport: HostTransport = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return new Promise((resolve, reject) => pending.push({ cmd, resolve, reject }));
    },
    setEventSink(fn) {
      sink = fn;
    },
  };
  return {
    transport,
    calls,
    reply(cmd: string, value: unknown) {
      const i = pending.findIndex((p) => p.cmd === cmd);
      pending.splice(i, 1)[0]!.resolve(value);
    },
    fail(cmd: string, reason: unknown) {
      const i = pending.findIndex((p) => p.cmd === cmd);
      pending.splice(i, 1)[0]!.reject(reason);
    },
    send(event: string, payload: unknown) {
      sink?.(event, payload);
    },
  };
}

afterEach(() => {
  setTransport(undefined);
  resetListeners();
  vi.restoreAllMocks();
});

describe("commands", () => {
  it("matches each reply to its own call, whatever the order", async () => {
    const host = fakeHost();
    setTransport(host.transport);
    const status = invoke("sounds_status");
    const install = invoke("install_sounds");
    host.reply("install_sounds", { installed: true, sounds_dir: "/b" });
    host.reply("sounds_status", { installed: false, sounds_dir: "/a" });
    await expect(status).resolves.toEqual({ installed: false, sounds_dir: "/a" });
    await expect(install).resolves.toEqual({ installed: true, sounds_dir: "/b" });
    expect(host.calls.map((c) => c.cmd)).toEqual(["sounds_status", "install_sounds"]);
  });

  it.each([
    ["a plain string", "下载失败: HTTP 404 Not Found", "下载失败: HTTP 404 Not Found"],
    ["an Error", new Error("command not allowed"), "command not allowed"],
    ["an object with a message", { message: "boom" }, "boom"],
    ["anything else", 42, "42"],
  ])("rejects with the failure text when the host rejects with %s", async (_what, reason, text) => {
    const host = fakeHost();
    setTransport(host.transport);
    const call = invoke("install_sounds");
    host.fail("install_sounds", reason);
    await expect(call).rejects.toBe(text);
  });

  it("outside the host: no marker, calls reject, listeners and emits do nothing", async () => {
    setTransport(null);
    expect(isInHost()).toBe(false);
    await expect(invoke("sounds_status")).rejects.toBe("not running inside the host");
    const unlisten = listen("tray://clear_mix", () => {});
    unlisten();
    expect(() => emit("ui://playing", true)).not.toThrow();
  });
});

describe("events", () => {
  it("broadcasts to every listener, subscribes once per name and unsubscribes after the last", async () => {
    const host = fakeHost();
    setTransport(host.transport);
    const a = vi.fn();
    const b = vi.fn();
    const offA = listen("tray://set_volume", a);
    const offB = listen("tray://set_volume", b);
    host.send("tray://set_volume", 0.3);
    host.send("tray://clear_mix", null);
    expect(a).toHaveBeenCalledWith(0.3);
    expect(b).toHaveBeenCalledWith(0.3);
    offA();
    offA(); // removing twice is harmless
    host.send("tray://set_volume", 0.4);
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
    offB();
    const subs = host.calls.filter((c) => c.cmd.startsWith("event.")).map((c) => `${c.cmd} ${String(c.args.event)}`);
    expect(subs).toEqual(["event.listen tray://set_volume", "event.unlisten tray://set_volume"]);
  });

  it("a throwing listener does not keep the event from the next", () => {
    const host = fakeHost();
    setTransport(host.transport);
    const seen = vi.fn();
    listen("tray://toggle_play", () => {
      throw new Error("listener bug");
    });
    listen("tray://toggle_play", seen);
    const swallow = (e: unknown) => e;
    process.on("uncaughtException", swallow);
    host.send("tray://toggle_play", null);
    expect(seen).toHaveBeenCalledTimes(1);
    return new Promise<void>((r) =>
      setTimeout(() => {
        process.off("uncaughtException", swallow);
        r();
      }),
    );
  });

  it("emit sends name and payload and ignores a refusal", async () => {
    const host = fakeHost();
    setTransport(host.transport);
    emit("ui://volume", 0.25);
    expect(host.calls).toEqual([{ cmd: "event.emit", args: { event: "ui://volume", payload: 0.25 } }]);
    host.fail("event.emit", "refused");
    await Promise.resolve();
  });
});

describe("payloads read at the edge", () => {
  const progress = { downloaded_bytes: 5, total_bytes: 10, bytes_per_sec: 2.5, done: true };
  const nothingYet = { downloaded_bytes: 0, total_bytes: null, bytes_per_sec: 0, done: false };
  const DROPPED = Symbol("dropped");
  it.each<[HostEventName, unknown, unknown]>([
    ["tray://set_playing", true, true],
    ["tray://set_playing", false, false],
    ["tray://set_playing", "true", DROPPED],
    ["tray://set_playing", 1, DROPPED],
    ["tray://set_playing", null, DROPPED],
    ["tray://set_volume", 0.4, 0.4],
    ["tray://set_volume", 1.7, 1.7],
    ["tray://set_volume", "0.25", 0.25],
    ["tray://set_volume", "", 0],
    ["tray://set_volume", true, 1],
    ["tray://set_volume", null, 0],
    ["tray://set_volume", "abc", DROPPED],
    ["tray://set_volume", "Infinity", DROPPED],
    ["tray://set_volume", [0.2], DROPPED],
    ["tray://set_volume", {}, DROPPED],
    ["tray://load_preset", "p-a", "p-a"],
    ["tray://load_preset", "", DROPPED],
    ["tray://load_preset", 5, DROPPED],
    ["tray://load_preset", { id: "p-a" }, DROPPED],
    ["tray://toggle_play", "ignored", null],
    ["tray://clear_mix", 42, null],
    ["app://save_state", null, null],
    ["sounds://download_progress", progress, progress],
    ["sounds://download_progress", {}, nothingYet],
    [
      "sounds://download_progress",
      { downloaded_bytes: "1", total_bytes: "2", bytes_per_sec: null, done: "true" },
      nothingYet,
    ],
    ["sounds://download_progress", { ...progress, total_bytes: null, extra: 1 }, { ...progress, total_bytes: null }],
    ["sounds://download_progress", null, DROPPED],
    ["sounds://download_progress", "text", DROPPED],
    ["sounds://download_progress", 42, DROPPED],
  ])("%s with %j gives the listeners %j", (event, payload, expected) => {
    const host = fakeHost();
    setTransport(host.transport);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const seen = [vi.fn(), vi.fn()];
    for (const listener of seen) listen(event, listener);
    host.send(event, payload);
    const calls = seen.map((listener) => listener.mock.calls);
    if (expected === DROPPED) {
      expect(calls).toEqual([[], []]);
      expect(warn).toHaveBeenCalledTimes(1);
      const line: unknown = warn.mock.calls[0]![0];
      expect(line).toContain(event);
      expect(String(line)).not.toContain("\n");
    } else {
      expect(calls).toEqual([[[expected]], [[expected]]]);
      expect(warn).not.toHaveBeenCalled();
    }
  });

  it("a large malformed payload is named on one short line", () => {
    const host = fakeHost();
    setTransport(host.transport);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    listen("tray://set_playing", () => {});
    host.send("tray://set_playing", { text: "x\n".repeat(1000) });
    const line = String(warn.mock.calls[0]![0]);
    expect(line.length).toBeLessThan(200);
    expect(line).not.toContain("\n");
  });

  it.each<[unknown, number]>([
    [0.4, 0.4],
    [-3, -3],
    ["0.25", 0.25],
    [" 0.5 ", 0.5],
    ["", 0],
    [true, 1],
    [false, 0],
    [null, 0],
    ["abc", Number.NaN],
    [undefined, Number.NaN],
    [[0.5], Number.NaN],
    [{ volume: 0.5 }, Number.NaN],
  ])("the page's reading of %j as a number gives %d", (value, expected) => {
    expect(toNumber(value)).toBe(expected);
  });
});

describe("store and assets", () => {
  it("opens a store by name and reads a missing key as undefined", async () => {
    const host = fakeHost();
    setTransport(host.transport);
    const opening = Store.load("sonavel.v1.json");
    host.reply("store.load", 7);
    const store = await opening;
    const missing = store.get("state");
    host.reply("store.get", [null, false]);
    await expect(missing).resolves.toBeUndefined();
    const present = store.get("state");
    host.reply("store.get", [{ version: 1 }, true]);
    await expect(present).resolves.toEqual({ version: 1 });
    expect(host.calls[1]).toEqual({ cmd: "store.get", args: { rid: 7, key: "state" } });
  });

  it("escapes the whole file path into one URL component", () => {
    expect(convertFileSrc("/home/a b/sounds/nature/river.mp3")).toBe(
      "asset://localhost/%2Fhome%2Fa%20b%2Fsounds%2Fnature%2Friver.mp3",
    );
  });
});
