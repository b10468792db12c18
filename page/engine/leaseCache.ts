// Values that are costly to make (decoded recordings, their bytes) and large:
// one is kept while anyone holds a lease on it, and after its last lease ends
// only within a byte budget, the most recently released kept first. Without
// the budget every recording a user ever tried stays decoded in memory.

/** A hold on a cached value; the value may go once every lease is released. */
export interface Lease<V> {
  readonly value: V;
  /** Ends the hold; a second call does nothing. */
  readonly release: () => void;
}

interface Entry<V> {
  readonly value: Promise<V>;
  users: number;
  /** Known once the value is made; a value still being made is never evicted. */
  bytes: number | null;
}

export class LeaseCache<V> {
  // Map order is the order of last release: the first released entry is the first to go.
  private readonly entries = new Map<string, Entry<V>>();

  constructor(
    private readonly budgetBytes: number,
    private readonly sizeOf: (value: V) => number,
  ) {}

  /**
   * A lease on the value under `key`, made by `make` unless it is held or
   * kept. Overlapping callers share one making; a failure is not kept.
   */
  async acquire(key: string, make: () => Promise<V>): Promise<Lease<V>> {
    const entry = this.entries.get(key) ?? this.create(key, make);
    entry.users++;
    let value: V;
    try {
      value = await entry.value;
    } catch (error) {
      entry.users--;
      throw error;
    }
    let held = true;
    return {
      value,
      release: () => {
        if (!held) return;
        held = false;
        this.release(key, entry);
      },
    };
  }

  /** Drops the value under `key` unless a lease holds it: it proved useless. */
  discard(key: string): void {
    if (this.entries.get(key)?.users === 0) this.entries.delete(key);
  }

  /** Keys of the values held or kept now, the least recently released first. */
  keys(): string[] {
    return [...this.entries.keys()];
  }

  /** Bytes of the values kept with no lease on them. */
  get releasedBytes(): number {
    let total = 0;
    for (const entry of this.entries.values()) if (entry.users === 0) total += entry.bytes ?? 0;
    return total;
  }

  private create(key: string, make: () => Promise<V>): Entry<V> {
    const value = make();
    const entry: Entry<V> = { value, users: 0, bytes: null };
    this.entries.set(key, entry);
    value.then(
      (made) => {
        entry.bytes = this.sizeOf(made);
        // Released while it was being made: it now counts against the budget.
        this.trim();
      },
      () => {
        // Only drop our own entry: a retry may already have started afresh.
        if (this.entries.get(key) === entry) this.entries.delete(key);
      },
    );
    return entry;
  }

  private release(key: string, entry: Entry<V>): void {
    entry.users--;
    if (entry.users > 0 || this.entries.get(key) !== entry) return;
    this.entries.delete(key);
    this.entries.set(key, entry);
    this.trim();
  }

  private trim(): void {
    let over = this.releasedBytes - this.budgetBytes;
    for (const [key, entry] of this.entries) {
      if (over <= 0) return;
      if (entry.users > 0 || entry.bytes === null) continue;
      this.entries.delete(key);
      over -= entry.bytes;
    }
  }
}
