import { invoke } from "../bridge";
import { setCachedSoundsDir } from "../library";

/**
 * The start-up status call: feeds the sound file locator and answers whether
 * the sound pack is installed. A rejection counts as not installed.
 */
export async function querySoundsStatus(): Promise<boolean> {
  try {
    const status: unknown = await invoke("sounds_status");
    const record = typeof status === "object" && status !== null ? (status as Record<string, unknown>) : {};
    setCachedSoundsDir(typeof record.sounds_dir === "string" ? record.sounds_dir : null);
    return record.installed === true;
  } catch {
    setCachedSoundsDir(null);
    return false;
  }
}
