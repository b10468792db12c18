import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { HIDDEN_ATTRIBUTE, quietWhileHidden } from "./hiddenQuiet";

describe("quietWhileHidden", () => {
  it("marks the root exactly while the document is hidden, until stopped", () => {
    const listeners = new Set<() => void>();
    const attributes = new Set<string>();
    const doc = {
      visibilityState: "hidden" as DocumentVisibilityState,
      documentElement: {
        toggleAttribute: (name: string, on: boolean) => (on ? attributes.add(name) : attributes.delete(name), on),
      },
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    };
    const fire = (state: DocumentVisibilityState) => {
      doc.visibilityState = state;
      for (const l of listeners) l();
    };

    const stop = quietWhileHidden(doc as unknown as Document);
    expect(attributes.has(HIDDEN_ATTRIBUTE)).toBe(true);
    fire("visible");
    expect(attributes.has(HIDDEN_ATTRIBUTE)).toBe(false);
    fire("hidden");
    expect(attributes.has(HIDDEN_ATTRIBUTE)).toBe(true);
    stop();
    expect(listeners.size).toBe(0);
  });

  it("the style sheet turns every transition off under the mark", () => {
    const css = readFileSync(new URL("../style.css", import.meta.url), "utf8");
    const rule =
      /:root\[data-hidden\] \*,\s*:root\[data-hidden\] \*::before,\s*:root\[data-hidden\] \*::after \{\s*transition: none !important;\s*\}/;
    expect(css).toMatch(rule);
  });
});
