import {
  hostEvents,
  type CommandName,
  type Commands,
  type HostEventName,
  type HostEvents,
  type HostTransport,
  type PageEventName,
  type PageEvents,
} from "./protocol";
import { currentTransport, failureText } from "./transport";

export * from "./protocol";
export { toNumber } from "./decode";
export { isInHost, setTransport } from "./transport";
export { convertFileSrc } from "./asset";

const NOT_IN_HOST = "not running inside the host";

type ArgsOf<K extends CommandName> =
  Commands[K]["args"] extends Record<string, never> ? [args?: Commands[K]["args"]] : [args: Commands[K]["args"]];

/** Calls a host command; rejects with the host's failure text. */
export async function invoke<K extends CommandName>(cmd: K, ...[args]: ArgsOf<K>): Promise<Commands[K]["result"]> {
  const transport = currentTransport();
  if (!transport) throw NOT_IN_HOST;
  bindSink(transport);
  try {
    return (await transport.invoke(cmd, args ?? {})) as Commands[K]["result"];
  } catch (reason) {
    throw failureText(reason);
  }
}

// Page-side listeners; the host is told once per name which events to deliver.
type Handler = (payload: never) => void;
const handlers = new Map<string, Set<Handler>>();
let boundTo: object | null = null;

function bindSink(transport: HostTransport): void {
  if (boundTo === transport) return;
  boundTo = transport;
  transport.setEventSink(deliver);
}

/** One line, however large the payload. */
function shown(payload: unknown): string {
  const text = JSON.stringify(payload) ?? String(payload);
  return text.length > 80 ? `${text.slice(0, 80)}…` : text;
}

// Every payload is read as its declared type here, once, before any listener
// runs: the listeners get typed values, and a payload of the wrong shape
// never reaches the screen.
function deliver(event: string, payload: unknown): void {
  const set = handlers.get(event);
  if (!set || !Object.hasOwn(hostEvents, event)) return;
  const declared = hostEvents[event as HostEventName];
  const value = declared.decode(payload);
  if (value === undefined) {
    console.warn(`Dropped the event "${event}": its payload ${shown(payload)} is not a ${declared.payload}.`);
    return;
  }
  for (const handler of [...set]) {
    try {
      (handler as (payload: unknown) => void)(value);
    } catch (error) {
      // One failing listener must not keep the event from the others.
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

export type Unlisten = () => void;

/**
 * Registers a listener for one of the host's events; the returned function
 * removes it. Outside the host nothing is registered and the function does nothing.
 */
export function listen<E extends HostEventName>(event: E, handler: (payload: HostEvents[E]) => void): Unlisten {
  const transport = currentTransport();
  if (!transport) return () => {};
  bindSink(transport);
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
    invoke("event.listen", { event }).catch(() => {});
  }
  const own = handler as Handler;
  set.add(own);
  return () => {
    const current = handlers.get(event);
    if (!current?.delete(own) || current.size > 0) return;
    handlers.delete(event);
    invoke("event.unlisten", { event }).catch(() => {});
  };
}

/** Sends one of the page's events to every listener, host and page; never waits, never fails. */
export function emit<E extends PageEventName>(event: E, payload: PageEvents[E]): void {
  if (!currentTransport()) return;
  invoke("event.emit", { event, payload }).catch(() => {});
}

/** Forgets every page listener; for tests that swap transports. */
export function resetListeners(): void {
  handlers.clear();
  boundTo = null;
}
