import { useCallback, useEffect, useRef, useState } from "preact/hooks";

/** How long a one-click loss can still be taken back once nobody is at its line. */
export const UNDO_MS = 8000;

export interface UndoOffers<T> {
  readonly offers: ReadonlyMap<string, T>;
  /** Shows an offer under this key for UNDO_MS, replacing one already there. */
  readonly offer: (key: string, value: T) => void;
  /** Ends an offer now: taken, or made moot. */
  readonly drop: (key: string) => void;
  /**
   * The pointer or the focus is on the offer's line: its time stops, and
   * starts afresh when they leave, so nobody loses the line while reading it
   * or about to press it (and focus is never on a line that goes).
   */
  readonly hold: (key: string) => void;
  readonly release: (key: string) => void;
}

/** Undo offers that end by themselves; each keeps its own time. */
export function useUndoOffers<T>(ms: number = UNDO_MS): UndoOffers<T> {
  const [offers, setOffers] = useState<ReadonlyMap<string, T>>(() => new Map());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const open = useRef(new Set<string>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
    };
  }, []);
  const hold = useCallback((key: string) => {
    clearTimeout(timers.current.get(key));
    timers.current.delete(key);
  }, []);
  const drop = useCallback(
    (key: string) => {
      hold(key);
      open.current.delete(key);
      setOffers((previous) => {
        if (!previous.has(key)) return previous;
        const next = new Map(previous);
        next.delete(key);
        return next;
      });
    },
    [hold],
  );
  const release = useCallback(
    (key: string) => {
      if (!open.current.has(key)) return;
      hold(key);
      timers.current.set(
        key,
        setTimeout(() => drop(key), ms),
      );
    },
    [hold, drop, ms],
  );
  const offer = useCallback(
    (key: string, value: T) => {
      open.current.add(key);
      release(key);
      setOffers((previous) => new Map(previous).set(key, value));
    },
    [release],
  );
  return { offers, offer, drop, hold, release };
}

/** The line's handlers that hold its offer while the pointer or the focus is on it. */
export function holdWhileAttended(offers: Pick<UndoOffers<unknown>, "hold" | "release">, key: string) {
  const settle = (line: Element, focusInside: boolean) =>
    line.matches(":hover") || focusInside ? offers.hold(key) : offers.release(key);
  return {
    onMouseEnter: () => offers.hold(key),
    onMouseLeave: (event: MouseEvent) => {
      const line = event.currentTarget as Element;
      settle(line, line.contains(document.activeElement));
    },
    onFocusIn: () => offers.hold(key),
    onFocusOut: (event: FocusEvent) => {
      const line = event.currentTarget as Element;
      settle(line, line.contains(event.relatedTarget as Node | null));
    },
  };
}
