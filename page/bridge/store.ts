import { invoke } from "./index";

/** A JSON key-value store file in the application-data directory, kept by the host. */
export class Store {
  private constructor(private readonly rid: number) {}

  /** Opens (once per host process) the store file of that plain file name. */
  static async load(fileName: string): Promise<Store> {
    const rid: unknown = await invoke("store.load", { path: fileName });
    if (typeof rid !== "number") throw "store service returned no handle";
    return new Store(rid);
  }

  async get<T>(key: string): Promise<T | undefined> {
    const reply: unknown = await invoke("store.get", { rid: this.rid, key });
    const [value, exists] = Array.isArray(reply) ? (reply as unknown[]) : [undefined, false];
    return exists ? (value as T) : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await invoke("store.set", { rid: this.rid, key, value });
  }

  async delete(key: string): Promise<boolean> {
    return (await invoke("store.delete", { rid: this.rid, key })) === true;
  }

  async save(): Promise<void> {
    await invoke("store.save", { rid: this.rid });
  }

  /** The backup the host kept when the file held no readable record; the store then opened empty. */
  async unreadableBackup(): Promise<string | null> {
    const name: unknown = await invoke("store.unreadable_backup", { rid: this.rid });
    return typeof name === "string" ? name : null;
  }
}
