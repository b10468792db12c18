import { describe, expect, it } from "vitest";
import type { SoundDefinition } from "../engine/types";
import { categoryLabel, categoryLabels, categoryOrder } from "./categories";
import { categoryIcon, categoryIcons, otherCategoryIcon } from "./categoryIcons";
import { groupByCategory } from "./groupByCategory";
import { soundCatalogue } from "./soundCatalogue";

const ids = (sounds: readonly SoundDefinition[]) => sounds.map((s) => s.id);
const filePaths = soundCatalogue.flatMap((s) => (s.source.kind === "file" ? [s.source.path] : []));

describe("soundCatalogue", () => {
  it("holds 87 sounds with unique ids, 82 unique recording paths and 5 synthesised sounds", () => {
    expect(soundCatalogue).toHaveLength(87);
    expect(new Set(ids(soundCatalogue)).size).toBe(87);
    expect(new Set(filePaths).size).toBe(82);
    expect(soundCatalogue.filter((s) => s.source.kind !== "file")).toEqual([
      {
        id: "noise_white",
        name: "白噪声",
        category: "Noise",
        source: { kind: "noise", color: "white" },
        defaultVolume: 0.35,
      },
      {
        id: "noise_pink",
        name: "粉噪声",
        category: "Noise",
        source: { kind: "noise", color: "pink" },
        defaultVolume: 0.35,
      },
      {
        id: "noise_brown",
        name: "棕噪声",
        category: "Noise",
        source: { kind: "noise", color: "brown" },
        defaultVolume: 0.35,
      },
      {
        id: "tone_432",
        name: "纯音 432Hz",
        category: "Tone",
        source: { kind: "oscillator", waveform: "sine", frequencyHz: 432 },
        defaultVolume: 0.08,
      },
      {
        id: "tone_528",
        name: "纯音 528Hz",
        category: "Tone",
        source: { kind: "oscillator", waveform: "sine", frequencyHz: 528 },
        defaultVolume: 0.08,
      },
    ]);
  });

  it("keeps each recording in its category's folder, except the alarm at the library top", () => {
    const misplaced = soundCatalogue.filter(
      (s) => s.source.kind === "file" && !s.source.path.startsWith(`/sounds/${s.category.toLowerCase()}/`),
    );
    expect(misplaced.map((s) => [s.id, s.source.kind === "file" && s.source.path])).toEqual([
      ["things_alarm", "/sounds/alarm.mp3"],
    ]);
    expect(filePaths.every((p) => p.endsWith(".mp3"))).toBe(true);
  });

  it("uses lower-case underscore ids and volumes within 0..1", () => {
    expect(soundCatalogue.filter((s) => !/^[a-z0-9]+(_[a-z0-9]+)+$/.test(s.id))).toEqual([]);
    expect(soundCatalogue.filter((s) => !(s.defaultVolume > 0 && s.defaultVolume <= 1))).toEqual([]);
  });

  it.each([
    [0, "nature_river", "溪流", "/sounds/nature/river.mp3", 0.59],
    [2, "nature_fireplace", "篝火", "/sounds/nature/campfire.mp3", 0.62],
    [12, "nature_rain_light", "小雨", "/sounds/rain/light-rain.mp3", 0.4],
    [14, "nature_thunder", "雷声", "/sounds/rain/thunder.mp3", 0.31],
    [43, "urban_cafe", "咖啡馆", "/sounds/places/cafe.mp3", 0.41],
    [60, "transport_inside_train", "火车车厢内", "/sounds/transport/inside-a-train.mp3", 0.54],
    [80, "things_windshield_wipers", "雨刮器", "/sounds/things/windshield-wipers.mp3", 0.4],
  ])("has at position %i %s", (index, id, name, path, defaultVolume) => {
    expect(soundCatalogue[index]).toMatchObject({ id, name, source: { kind: "file", path }, defaultVolume });
  });
});

describe("groupByCategory", () => {
  it("groups the catalogue into the nine categories in display order", () => {
    const groups = groupByCategory(soundCatalogue);
    expect(groups.map(([key, sounds]) => [key, sounds.length])).toEqual([
      ["Nature", 12],
      ["Rain", 8],
      ["Animals", 16],
      ["Urban", 7],
      ["Places", 16],
      ["Transport", 6],
      ["Things", 17],
      ["Noise", 3],
      ["Tone", 2],
    ]);
    expect(groups.flatMap(([, sounds]) => ids(sounds))).toEqual(ids(soundCatalogue));
    const group = (key: string) => ids(groups.find(([k]) => k === key)![1]);
    expect(group("Places")[0]).toBe("urban_cafe");
    expect(group("Rain").slice(0, 3)).toEqual(["nature_rain_light", "nature_rain_heavy", "nature_thunder"]);
  });

  it("puts unknown categories last in order of first appearance and sorts known ones", () => {
    const sound = (id: string, category: string): SoundDefinition => ({
      id,
      name: id,
      category,
      source: { kind: "noise", color: "white" },
      defaultVolume: 0.5,
    });
    const groups = groupByCategory([
      sound("z1", "Zeta"),
      sound("t1", "Tone"),
      sound("a1", "Alpha"),
      sound("n1", "Nature"),
      sound("z2", "Zeta"),
      sound("t2", "Tone"),
    ]);
    expect(groups.map(([key, sounds]) => [key, ids(sounds)])).toEqual([
      ["Nature", ["n1"]],
      ["Tone", ["t1", "t2"]],
      ["Zeta", ["z1", "z2"]],
      ["Alpha", ["a1"]],
    ]);
    expect(groupByCategory([])).toEqual([]);
  });
});

describe("categories", () => {
  it("labels every category in Chinese and an unknown key by itself", () => {
    expect(categoryOrder.map((key) => categoryLabels[key]).join(" ")).toBe(
      "自然 雨声 动物 城市 场所 交通 物件 噪声 音调",
    );
    expect(categoryLabel("Rain")).toBe("雨声");
    expect(categoryLabel("Zeta")).toBe("Zeta");
  });

  it("draws every category with its own icon and unknown keys with a horizontal line", () => {
    expect(Object.keys(categoryIcons)).toEqual([...categoryOrder]);
    expect(new Set(categoryOrder.map((key) => categoryIcon(key).paths[0])).size).toBe(9);
    expect(categoryIcon("Tone").circles).toEqual([
      { cx: 6, cy: 18, r: 3 },
      { cx: 18, cy: 16, r: 3 },
    ]);
    expect([categoryIcon("Zeta"), categoryIcon("toString")]).toEqual([otherCategoryIcon, otherCategoryIcon]);
    expect(otherCategoryIcon.paths).toEqual(["M4 12h16"]);
  });
});
