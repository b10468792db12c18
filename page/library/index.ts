export { joinLibraryPath } from "./joinLibraryPath";
export { resolveSoundUrl, setCachedSoundsDir } from "./resolveSoundUrl";
export { failureClass, failureSummary, type FailureClass } from "./downloadFailure";
export { needsPack } from "./needsPack";
export { DownloadPrompt, DOWNLOAD_LABEL, DOWNLOADING_LABEL, MISSING_NOTICE } from "./DownloadPrompt";
export {
  SoundsDownload,
  formatBytes,
  formatSpeed,
  progressView,
  type DownloadDeps,
  type DownloadState,
} from "./soundsDownload";
