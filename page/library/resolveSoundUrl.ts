import { convertFileSrc, isInHost } from "../bridge";
import { joinLibraryPath } from "./joinLibraryPath";

const LIBRARY_PREFIXES = ["/sounds/", "sounds/"] as const;
const LIBRARY_DIR_NAME = "sounds";

let cachedSoundsDir: string | null = null;

/** Set once from the start-up status reply; spares every later lookup two host calls. */
export function setCachedSoundsDir(dir: string | null): void {
  cachedSoundsDir = dir;
}

function libraryRelativePath(path: string): string | null {
  for (const prefix of LIBRARY_PREFIXES) {
    if (path.startsWith(prefix)) return path.slice(prefix.length);
  }
  return null;
}

/**
 * Maps a catalogue path to an asset URL of the file in the sound library.
 * Never fails: whatever cannot be resolved comes back unchanged, and the
 * sample loader then reports the failed load.
 */
export async function resolveSoundUrl(path: string): Promise<string> {
  if (!isInHost()) return path;
  const rel = libraryRelativePath(path);
  if (!rel) return path;
  if (cachedSoundsDir) return convertFileSrc(joinLibraryPath(cachedSoundsDir, rel));
  try {
    const pathService = await import("../bridge/path");
    const appData = await pathService.appDataDir();
    return convertFileSrc(await pathService.join(appData, LIBRARY_DIR_NAME, rel));
  } catch {
    return path;
  }
}
