// Loaded on demand: the path service is only needed before the library
// directory is known.
import { invoke } from "./index";

export async function appDataDir(): Promise<string> {
  const dir: unknown = await invoke("path.resolve_directory", { directory: "AppData" });
  if (typeof dir !== "string") throw "path service returned no directory";
  return dir;
}

export async function join(...paths: string[]): Promise<string> {
  const joined: unknown = await invoke("path.join", { paths });
  if (typeof joined !== "string") throw "path service returned no path";
  return joined;
}
