import type { AppCommands, EventName, EventPayloads, HostTransport } from "./protocol";
import { currentTransport, failureText } from "./transport";

export * from "./protocol";
export { isInHost, setTransport } from "./transport";
export { convertFileSrc } from "./asset";

const NOT_IN_HOST = "not running inside the host";

/** Calls any host command; rejects with the host's failure text. */
export async function invokeRaw(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const transport = currentTransport();
  if (!transport) throw NOT_IN_HOST;
  bindSink(transport);
  try {
    return await transport.invoke(cmd, args);
  } catch (reason) {
    throw failureText(reason);
  }
}

export function invoke<K extends keyof AppCommands>(
  cmd: K,
  args: AppCommands[K]["args"] = {} as AppCommands[K]["args"],
): Promise<AppCommands[K]["result"]> {
  return invokeRaw(cmd, args) as Promise<AppCommands[K]["result"]>;
}

// Page-side listeners; the host is told once per name which events to deliver.
type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let boundTo: object | null = null;

function bindSink(transport: HostTransport): void {
  if (boundTo === transport) return;
  boundTo = transport;
  transport.setEventSink(deliver);
}

function deliver(event: string, payload: unknown): void {
  const set = handlers.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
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
 * Registers a listener; the returned function removes it. Outside the host
 * nothing is registered and the function does nothing.
 */
export function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten {
  const transport = currentTransport();
  if (!transport) return () => {};
  bindSink(transport);
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
    invokeRaw("event.listen", { event }).catch(() => {});
  }
  const own = handler as Handler;
  set.add(own);
  return () => {
    const current = handlers.get(event);
    if (!current?.delete(own) || current.size > 0) return;
    handlers.delete(event);
    invokeRaw("event.unlisten", { event }).catch(() => {});
  };
}

/** Sends an event to every listener, host and page; never waits, never fails. */
export function emit<E extends EventName>(event: E, payload: EventPayloads[E]): void {
  if (!currentTransport()) return;
  invokeRaw("event.emit", { event, payload }).catch(() => {});
}

/** Forgets every page listener; for tests that swap transports. */
export function resetListeners(): void {
  handlers.clear();
  boundTo = null;
}
