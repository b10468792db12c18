import { useCallback, useEffect, useRef, useState } from "preact/hooks";

/** How long a one-click loss can still be taken back. */
export const UNDO_MS = 8000;

export interface UndoOffers<T> {
  readonly offers: ReadonlyMap<string, T>;
  /** Shows an offer under this key for UNDO_MS, replacing one already there. */
  readonly offer: (key: string, value: T) => void;
  /** Ends an offer now: taken, or made moot. */
  readonly drop: (key: string) => void;
}

/** Undo offers that end by themselves; each keeps its own time. */
export function useUndoOffers<T>(ms: number = UNDO_MS): UndoOffers<T> {
  const [offers, setOffers] = useState<ReadonlyMap<string, T>>(() => new Map());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
    };
  }, []);
  const drop = useCallback((key: string) => {
    clearTimeout(timers.current.get(key));
    timers.current.delete(key);
    setOffers((previous) => {
      if (!previous.has(key)) return previous;
      const next = new Map(previous);
      next.delete(key);
      return next;
    });
  }, []);
  const offer = useCallback(
    (key: string, value: T) => {
      clearTimeout(timers.current.get(key));
      timers.current.set(
        key,
        setTimeout(() => drop(key), ms),
      );
      setOffers((previous) => new Map(previous).set(key, value));
    },
    [drop, ms],
  );
  return { offers, offer, drop };
}

/**
 * For an undo line about to leave the document while it holds the focus:
 * the focus goes to the first of these controls still there once the
 * current render is over (a neighbour may be leaving in the same render).
 */
export function passFocusOn(
  line: HTMLElement | null,
  candidates: () => readonly (HTMLElement | null | undefined)[],
): void {
  if (!line?.contains(document.activeElement)) return;
  const next = candidates();
  queueMicrotask(() => {
    if (document.activeElement && document.activeElement !== document.body && !line.contains(document.activeElement))
      return;
    next.find((el) => el?.isConnected)?.focus();
  });
}
