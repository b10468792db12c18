export { joinLibraryPath } from "./joinLibraryPath";
export { resolveSoundUrl, setCachedSoundsDir } from "./resolveSoundUrl";
export { DownloadPrompt, DOWNLOAD_LABEL, DOWNLOADING_LABEL, MISSING_NOTICE } from "./DownloadPrompt";
export {
  SoundsDownload,
  formatBytes,
  formatSpeed,
  progressFromPayload,
  progressView,
  type DownloadDeps,
  type DownloadProgress,
  type DownloadState,
} from "./soundsDownload";
