import { failureSummary } from "./downloadFailure";
import type { DownloadState } from "./soundsDownload";
import { progressView } from "./soundsDownload";

export const MISSING_NOTICE = "未检测到音频资源，需要下载后才能播放。";
export const DOWNLOAD_LABEL = "下载音频资源";
export const DOWNLOADING_LABEL = "下载中…";

export interface DownloadPromptProps {
  state: DownloadState;
  onDownload: () => void;
  /** Something needed the pack: the region draws the eye for a moment. */
  attention?: boolean;
}

/** The region above the layout while the sound pack is missing. */
export function DownloadPrompt({ state, onDownload, attention = false }: DownloadPromptProps) {
  const { soundsDownloading, downloadError, downloadProgress } = state;
  const view = soundsDownloading && downloadProgress ? progressView(downloadProgress) : null;
  return (
    <section class={attention ? "assetsBanner assetsBannerAttention" : "assetsBanner"} aria-label="音频资源">
      {/* A role, so WebKitGTK's accessibility tree picks up the progress panel
          when it is inserted; under a plain div it stays invisible to screen readers. */}
      <div role="group">
        <div class="assetsBannerText">{MISSING_NOTICE}</div>
        {view && (
          <div class="assetsBannerProgressBlock">
            <div class="assetsBannerProgressMeta">
              <span>{view.left}</span>
              <span>{view.right}</span>
            </div>
            {view.barPercent !== null && (
              <div class="assetsBannerProgressTrack">
                <div class="assetsBannerProgressFill" style={{ width: `${view.barPercent}%` }} />
              </div>
            )}
          </div>
        )}
      </div>
      <button type="button" class="assetsBannerButton" disabled={soundsDownloading} onClick={onDownload}>
        {soundsDownloading ? DOWNLOADING_LABEL : DOWNLOAD_LABEL}
      </button>
      {downloadError !== "" && (
        <div class="assetsBannerError" role="alert">
          <p class="assetsBannerErrorSummary">{failureSummary(downloadError)}</p>
          <p class="assetsBannerErrorDetail">{downloadError}</p>
        </div>
      )}
    </section>
  );
}
