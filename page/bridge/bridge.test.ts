import { afterEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc, emit, invoke, invokeRaw, isInHost, listen, resetListeners, setTransport } from "./index";
import type { HostTransport } from "./protocol";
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
    await expect(invokeRaw("sounds_status")).rejects.toBe("not running inside the host");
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
