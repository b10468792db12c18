import type { SoundsDownloadProgress, Unlisten } from "../bridge";

export interface DownloadState {
  soundsDownloading: boolean;
  downloadError: string;
  downloadProgress: SoundsDownloadProgress | null;
}

export interface DownloadDeps {
  inHost(): boolean;
  /** Runs "install_sounds"; its answer is not read. */
  install(): Promise<unknown>;
  /** Marks the library installed and rebuilds the engine when the mix needs it. */
  onInstalled(): Promise<void>;
  listenProgress(handler: (progress: SoundsDownloadProgress) => void): Unlisten;
  /** How long an attempt shows as running at least; MIN_ATTEMPT_MS when not given. */
  minAttemptMs?: number;
}

/**
 * A retry that fails at once would put the same error back before the user
 * saw it go: each attempt shows as running for at least this long.
 */
export const MIN_ATTEMPT_MS = 800;

/** 1024-based sizes: "512 B", "1.5 KB", "2.5 MB", "1.00 GB". */
export function formatBytes(n: number): string {
  const v = Math.max(0, n);
  if (v < 1024) return `${v} B`;
  const k = v / 1024;
  if (k < 1024) return `${k.toFixed(1)} KB`;
  const m = k / 1024;
  if (m < 1024) return `${m.toFixed(1)} MB`;
  return `${(m / 1024).toFixed(2)} GB`;
}

export function formatSpeed(s: number): string {
  return Number.isFinite(s) && s > 0 ? `${formatBytes(s)}/s` : "—";
}

/** The progress panel's texts and bar width (none without a known length). */
export function progressView(progress: SoundsDownloadProgress): {
  left: string;
  right: string;
  barPercent: number | null;
} {
  const { downloaded_bytes: downloadedBytes, total_bytes: totalBytes, bytes_per_sec: bytesPerSec } = progress;
  const known = typeof totalBytes === "number" && totalBytes !== 0;
  return {
    left: known ? `${Math.min(100, Math.floor((downloadedBytes / totalBytes) * 100))}%` : formatBytes(downloadedBytes),
    right: formatSpeed(bytesPerSec),
    barPercent: known ? Math.min(100, (downloadedBytes / totalBytes) * 100) : null,
  };
}

type Listener = (state: DownloadState) => void;

/** The download prompt's state: the running install, its progress and its failure. */
export class SoundsDownload {
  private current: DownloadState = { soundsDownloading: false, downloadError: "", downloadProgress: null };
  private readonly listeners = new Set<Listener>();
  private unlisten: Unlisten | null = null;

  constructor(private readonly deps: DownloadDeps) {}

  get state(): DownloadState {
    return this.current;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Listens to progress events, whoever started the install. */
  start(): void {
    if (this.unlisten) return;
    this.unlisten = this.deps.listenProgress((progress) => this.set({ downloadProgress: progress }));
  }

  dispose(): void {
    this.unlisten?.();
    this.unlisten = null;
    this.listeners.clear();
  }

  async startSoundsDownload(): Promise<void> {
    if (!this.deps.inHost() || this.current.soundsDownloading) return;
    this.set({
      soundsDownloading: true,
      downloadError: "",
      downloadProgress: { downloaded_bytes: 0, total_bytes: null, bytes_per_sec: 0, done: false },
    });
    const started = Date.now();
    try {
      await this.deps.install();
      await this.deps.onInstalled();
    } catch (failure) {
      const shortfall = (this.deps.minAttemptMs ?? MIN_ATTEMPT_MS) - (Date.now() - started);
      if (shortfall > 0) await new Promise((resolve) => setTimeout(resolve, shortfall));
      this.set({ downloadError: failure instanceof Error ? failure.message : String(failure) });
    } finally {
      this.set({ soundsDownloading: false });
    }
  }

  private set(patch: Partial<DownloadState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }
}
