import { describe, expect, it } from "vitest";
import { type Lease, LeaseCache } from "./leaseCache";

interface Sized {
  key: string;
  size: number;
}

const BUDGET = 10;

/** Runs steps such as "+a:4" (a lease on a, made with size 4 when needed) and "-a" (one lease of a released). */
async function run(steps: string[]) {
  const cache = new LeaseCache<Sized>(BUDGET, (v) => v.size);
  const made: string[] = [];
  const held = new Map<string, Lease<Sized>[]>();
  for (const step of steps) {
    const [key, size] = step.slice(1).split(":") as [string, string | undefined];
    if (step.startsWith("+")) {
      const lease = await cache.acquire(key, async () => {
        made.push(key);
        return { key, size: Number(size) };
      });
      held.set(key, [...(held.get(key) ?? []), lease]);
    } else {
      held.get(key)!.shift()!.release();
    }
  }
  return { kept: cache.keys(), made, releasedBytes: cache.releasedBytes };
}

describe("LeaseCache keeps held values and released ones within its budget", () => {
  it.each([
    ["keeps released values within the budget", ["+a:4", "-a", "+b:4", "-b"], ["a", "b"], ["a", "b"]],
    [
      "evicts the least recently released first",
      ["+a:4", "-a", "+b:4", "-b", "+c:4", "-c"],
      ["b", "c"],
      ["a", "b", "c"],
    ],
    [
      "makes a kept value once; released again, it is the most recent",
      ["+a:4", "-a", "+b:4", "-b", "+a", "-a", "+c:4", "-c"],
      ["a", "c"],
      ["a", "b", "c"],
    ],
    ["never evicts a held value, however far over the budget", ["+a:20", "+b:20"], ["a", "b"], ["a", "b"]],
    ["lets a value larger than the budget go as soon as it is released", ["+a:20", "+b:20", "-b"], ["a"], ["a", "b"]],
    ["keeps a value until its last lease ends", ["+a:6", "+a", "-a", "+b:6", "-b"], ["a", "b"], ["a", "b"]],
    ["counts a value once its last lease ends", ["+a:6", "+a", "-a", "+b:6", "-b", "-a"], ["a"], ["a", "b"]],
    [
      "evicts as many as it takes",
      ["+a:3", "-a", "+b:3", "-b", "+c:3", "-c", "+d:9", "-d"],
      ["d"],
      ["a", "b", "c", "d"],
    ],
    ["makes an evicted value again", ["+a:6", "-a", "+b:6", "-b", "+a:6", "-a"], ["a"], ["a", "b", "a"]],
  ])("%s", async (_, steps, kept, made) => {
    const result = await run(steps);
    expect([result.kept, result.made]).toEqual([kept, made]);
    expect(result.releasedBytes).toBeLessThanOrEqual(BUDGET);
  });
});

describe("LeaseCache leases", () => {
  const sized = (size: number) => async () => ({ key: "x", size });

  it("shares one making between overlapping callers, and a second release does nothing", async () => {
    const cache = new LeaseCache<Sized>(BUDGET, (v) => v.size);
    let makes = 0;
    const make = async () => ({ key: "a", size: 4 + 0 * makes++ });
    const [one, two] = await Promise.all([cache.acquire("a", make), cache.acquire("a", make)]);
    expect([makes, one.value]).toEqual([1, two.value]);
    one.release();
    one.release();
    await cache.acquire("b", sized(20));
    expect(cache.keys()).toEqual(["a", "b"]);
  });

  it("keeps no failure, and every overlapping caller gets it", async () => {
    const cache = new LeaseCache<Sized>(BUDGET, (v) => v.size);
    const failure = new Error("unreadable");
    const make = () => Promise.reject(failure);
    const results = await Promise.all(
      [cache.acquire("a", make), cache.acquire("a", make)].map((p) => p.catch((e: unknown) => e)),
    );
    expect(results).toEqual([failure, failure]);
    expect(cache.keys()).toEqual([]);
    expect((await cache.acquire("a", sized(1))).value.size).toBe(1);
  });

  it("counts a value released while it was being made once it is made", async () => {
    const cache = new LeaseCache<Sized>(BUDGET, (v) => v.size);
    let finish!: (v: Sized) => void;
    const pending = cache.acquire("big", () => new Promise<Sized>((resolve) => (finish = resolve)));
    const kept = await cache.acquire("small", sized(4));
    kept.release();
    expect(cache.keys()).toEqual(["big", "small"]);
    finish({ key: "big", size: 8 });
    (await pending).release();
    expect(cache.keys()).toEqual(["big"]);
  });

  it("discards a released value, never a held one", async () => {
    const cache = new LeaseCache<Sized>(BUDGET, (v) => v.size);
    (await cache.acquire("a", sized(1))).release();
    await cache.acquire("b", sized(1));
    cache.discard("a");
    cache.discard("b");
    expect(cache.keys()).toEqual(["b"]);
  });
});
