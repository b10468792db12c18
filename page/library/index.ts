export { joinLibraryPath } from "./joinLibraryPath";
export { resolveSoundUrl, setCachedSoundsDir } from "./resolveSoundUrl";
export { DownloadPrompt, DOWNLOAD_LABEL, DOWNLOADING_LABEL, MISSING_NOTICE } from "./DownloadPrompt";
export {
  SoundsDownload,
  formatBytes,
  formatSpeed,
  progressView,
  type DownloadDeps,
  type DownloadState,
} from "./soundsDownload";
