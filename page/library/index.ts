export { joinLibraryPath } from "./joinLibraryPath";
export { resolveSoundUrl, setCachedSoundsDir } from "./resolveSoundUrl";
