import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../bridge";
import type { HostTransport } from "../bridge";
import { joinLibraryPath } from "./joinLibraryPath";
import { resolveSoundUrl, setCachedSoundsDir } from "./resolveSoundUrl";

const asset = (file: string) => `asset://localhost/${encodeURIComponent(file)}`;

/** A host whose path service answers from a fixed application-data directory, or fails. */
function pathServiceHost(appData: string | null) {
  const calls: [string, unknown][] = [];
  const transport: HostTransport = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      if (appData === null) throw "path service unavailable";
      if (cmd === "path.resolve_directory") return appData;
      if (cmd === "path.join") return (args.paths as string[]).join("/");
      throw `unexpected command ${cmd}`;
    },
    setEventSink() {},
  };
  setTransport(transport);
  return calls;
}

afterEach(() => {
  setTransport(undefined);
  setCachedSoundsDir(null);
});

describe("joinLibraryPath", () => {
  it.each([
    ["/A/sounds", "nature/river.mp3", "/A/sounds/nature/river.mp3"],
    ["/A/sounds/", "nature/river.mp3", "/A/sounds/nature/river.mp3"],
    ["/A/sounds//", "x.mp3", "/A/sounds//x.mp3"],
    ["/A/sounds", "/x.mp3", "/A/sounds/x.mp3"],
    ["C:\\Data\\sounds", "rain/thunder.mp3", "C:\\Data\\sounds\\rain\\thunder.mp3"],
    ["C:\\Data\\sounds\\", "\\a/b.mp3", "C:\\Data\\sounds\\a\\b.mp3"],
    ["/A", "a\\b/../c.mp3", "/A/a\\b/../c.mp3"],
  ])("joins %j and %j as %j", (dir, rel, expected) => {
    expect(joinLibraryPath(dir, rel)).toBe(expected);
  });
});

describe("resolveSoundUrl with the library directory known", () => {
  it.each([
    ["/A/sounds", "/sounds/nature/river.mp3", asset("/A/sounds/nature/river.mp3")],
    ["/A/sounds/", "/sounds/nature/river.mp3", asset("/A/sounds/nature/river.mp3")],
    ["/A/sounds", "sounds/rain/thunder.mp3", asset("/A/sounds/rain/thunder.mp3")],
    ["C:\\Data\\sounds", "/sounds/rain/thunder.mp3", asset("C:\\Data\\sounds\\rain\\thunder.mp3")],
    ["/A/sounds", "/sounds//x.mp3", asset("/A/sounds/x.mp3")],
    ["/A/sounds", "/sounds/alarm.mp3", asset("/A/sounds/alarm.mp3")],
    ["/A/sounds", "/sounds/", "/sounds/"],
    ["/A/sounds", "/Sounds/x.mp3", "/Sounds/x.mp3"],
    ["/A/sounds", "sounds", "sounds"],
    ["/A/sounds", "x/sounds/y.mp3", "x/sounds/y.mp3"],
  ])("in %j maps %j to %j without asking the host", async (dir, path, expected) => {
    const calls = pathServiceHost("/unused");
    setCachedSoundsDir(dir);
    expect(await resolveSoundUrl(path)).toBe(expected);
    expect(calls).toEqual([]);
  });
});

describe("resolveSoundUrl through the path service", () => {
  it.each([
    ["no directory", null],
    ["an empty directory", ""],
  ])("with %s asks for the application-data directory, then joins it with sounds", async (_, dir) => {
    const calls = pathServiceHost("/home/u/.local/share/app");
    setCachedSoundsDir(dir);
    expect(await resolveSoundUrl("/sounds/rain/thunder.mp3")).toBe(
      asset("/home/u/.local/share/app/sounds/rain/thunder.mp3"),
    );
    expect(calls).toEqual([
      ["path.resolve_directory", { directory: "AppData" }],
      ["path.join", { paths: ["/home/u/.local/share/app", "sounds", "rain/thunder.mp3"] }],
    ]);
  });

  it("returns the path unchanged when the host fails, and asks again next time", async () => {
    const calls = pathServiceHost(null);
    expect(await resolveSoundUrl("/sounds/nature/river.mp3")).toBe("/sounds/nature/river.mp3");
    expect(await resolveSoundUrl("/sounds/nature/river.mp3")).toBe("/sounds/nature/river.mp3");
    expect(calls.map(([cmd]) => cmd)).toEqual(["path.resolve_directory", "path.resolve_directory"]);
  });
});

describe("resolveSoundUrl outside the host", () => {
  it.each([["/A/sounds"], [null]])("leaves every path unchanged with the directory %j", async (dir) => {
    setTransport(null);
    setCachedSoundsDir(dir);
    expect(await resolveSoundUrl("/sounds/nature/river.mp3")).toBe("/sounds/nature/river.mp3");
  });
});
