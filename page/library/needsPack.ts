import type { SoundDefinition, SourceSpec } from "../engine/types";

function usesFile(source: SourceSpec): boolean {
  if (source.kind === "file") return true;
  return source.kind === "mix" && source.parts.some((part) => usesFile(part.source));
}

/** Whether the sound plays a recording of the sound pack (alone or inside a mix). */
export function needsPack(sound: SoundDefinition): boolean {
  return usesFile(sound.source);
}
