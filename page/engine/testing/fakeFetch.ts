import { vi } from "vitest";

type Reply = Response | Error;

/**
 * Installs a fetch whose answers come from `answer`, or, without one, wait
 * until the test settles them with `settle`.
 */
export function installFakeFetch(answer?: (url: string) => Reply) {
  const requests: string[] = [];
  const waiting: { url: string; settle: (reply: Reply) => void }[] = [];
  const fetch = vi.fn((input: string) => {
    requests.push(input);
    if (answer) {
      const reply = answer(input);
      return reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply);
    }
    return new Promise<Response>((resolve, reject) => {
      waiting.push({ url: input, settle: (reply) => (reply instanceof Error ? reject(reply) : resolve(reply)) });
    });
  });
  vi.stubGlobal("fetch", fetch);
  return {
    requests,
    settle(url: string, reply: Reply) {
      const index = waiting.findIndex((w) => w.url === url);
      if (index === -1) throw new Error(`no request waiting for ${url}`);
      waiting.splice(index, 1)[0]!.settle(reply);
    },
  };
}

export const audioBytes = (...values: number[]) => new Response(new Uint8Array(values.length ? values : [1, 2, 3]));
export const status = (code: number) => new Response(null, { status: code });

let counter = 0;
/** A catalogue-style path no other test has loaded, since the byte cache lives for the whole module. */
export function freshSoundPath(): string {
  counter += 1;
  return `/sounds/test/sample-${counter}.mp3`;
}
