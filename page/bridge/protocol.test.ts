import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { commandNames, hostEvents, pageEvents } from "./protocol";

// The declaration that the host checks itself against as well.
interface Declaration {
  types: Record<string, Record<string, string>>;
  commands: Record<string, { args: Record<string, string>; result: string }>;
  events: Record<string, { from: "page" | "host"; payload: string }>;
}
const declared = JSON.parse(
  readFileSync(new URL("../../protocol/protocol.json", import.meta.url), "utf8"),
) as Declaration;

/**
 * Values of a declared type: one for each alternative of a union, and for an
 * object each field's variants on top of the first choice of every field.
 */
function samples(type: string): unknown[] {
  const alternatives = type.split("|").map((t) => t.trim());
  if (alternatives.length > 1) return alternatives.flatMap(samples);
  if (type.endsWith("[]")) return [[], samples(type.slice(0, -2))];
  switch (type) {
    case "boolean":
      return [true, false];
    case "number":
      return [0.25, 0];
    case "string":
      return ["p-1"];
    case "null":
      return [null];
  }
  const fields = declared.types[type];
  if (!fields) throw new Error(`no type ${type} in the declaration`);
  const choices = Object.entries(fields).map(([key, t]) => [key, samples(t)] as const);
  const base = Object.fromEntries(choices.map(([key, values]) => [key, values[0]]));
  return [base, ...choices.flatMap(([key, values]) => values.slice(1).map((v) => ({ ...base, [key]: v })))];
}

describe("the page's protocol and the shared declaration", () => {
  it("name the same commands", () => {
    expect([...commandNames].sort()).toEqual(Object.keys(declared.commands).sort());
  });

  it("name the same events, each with its direction and payload type", () => {
    const page = Object.entries(pageEvents).map(([name, e]) => [name, { from: "page", payload: e.payload }]);
    const host = Object.entries(hostEvents).map(([name, e]) => [name, { from: "host", payload: e.payload }]);
    const ours = Object.fromEntries([...page, ...host]) as Record<string, unknown>;
    const theirs = Object.fromEntries(
      Object.entries(declared.events).map(([name, e]) => [name, { from: e.from, payload: e.payload }]),
    );
    expect(ours).toEqual(theirs);
  });

  it.each(Object.entries(hostEvents))("%s passes every value of its declared type unchanged", (_name, event) => {
    for (const value of samples(event.payload)) expect(event.decode(value)).toEqual(value);
  });
});
