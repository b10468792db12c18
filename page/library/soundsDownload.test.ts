import { describe, expect, it } from "vitest";
import type { VNode } from "preact";
import { DownloadPrompt } from "./DownloadPrompt";
import { formatBytes, formatSpeed, progressFromPayload, SoundsDownload, type DownloadState } from "./soundsDownload";

describe("formatBytes and formatSpeed", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [512.5, "512.5 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [2621440, "2.5 MB"],
    [1073741824, "1.00 GB"],
    [-5, "0 B"],
  ])("formatBytes(%s) is %s", (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [0, "—"],
    [-1, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [512.5, "512.5 B/s"],
    [2621440, "2.5 MB/s"],
  ])("formatSpeed(%s) is %s", (s, text) => expect(formatSpeed(s)).toBe(text));
});

describe("progress payloads", () => {
  it.each([
    [null, null],
    ["text", null],
    [42, null],
    [{}, { downloadedBytes: 0, totalBytes: null, bytesPerSec: 0, done: false }],
    [
      { downloaded_bytes: "1", total_bytes: "2", bytes_per_sec: null, done: "true" },
      { downloadedBytes: 0, totalBytes: null, bytesPerSec: 0, done: false },
    ],
    [
      { downloaded_bytes: 5, total_bytes: 10, bytes_per_sec: 2.5, done: true },
      { downloadedBytes: 5, totalBytes: 10, bytesPerSec: 2.5, done: true },
    ],
  ])("%j becomes %j", (payload, record) => expect(progressFromPayload(payload)).toEqual(record));
});

// The rendered region as the user reads it: texts by class, the bar's width, the button.
function collect(node: unknown, out: { cls: string; text: string; style?: unknown; disabled?: boolean }[] = []) {
  if (node === null || node === undefined || typeof node === "boolean") return out;
  if (Array.isArray(node)) {
    for (const child of node) collect(child, out);
    return out;
  }
  const vnode = node as VNode<Record<string, unknown>>;
  const props = vnode.props ?? {};
  const text = (function texts(n: unknown): string {
    if (typeof n === "string" || typeof n === "number") return String(n);
    if (Array.isArray(n)) return n.map(texts).join("");
    if (n && typeof n === "object" && "props" in n) return texts((n as VNode<{ children?: unknown }>).props.children);
    return "";
  })(props.children);
  out.push({ cls: String(props.class ?? vnode.type), text, style: props.style, disabled: props.disabled as boolean });
  collect(props.children, out);
  return out;
}

function region(state: DownloadState) {
  const nodes = collect(DownloadPrompt({ state, onDownload: () => {} }));
  const byClass = (cls: string) => nodes.find((n) => n.cls === cls);
  const meta = nodes.filter((n) => n.cls === "span").map((n) => n.text);
  return {
    notice: byClass("assetsBannerText")?.text,
    meta,
    bar: byClass("assetsBannerProgressFill")?.style,
    button: byClass("assetsBannerButton"),
    error: byClass("assetsBannerError")?.text,
  };
}

const idle: DownloadState = { soundsDownloading: false, downloadError: "", downloadProgress: null };
const downloading = (p: Partial<NonNullable<DownloadState["downloadProgress"]>>): DownloadState => ({
  soundsDownloading: true,
  downloadError: "",
  downloadProgress: { downloadedBytes: 0, totalBytes: null, bytesPerSec: 0, done: false, ...p },
});

describe("the download region", () => {
  it("offers the download", () => {
    const r = region(idle);
    expect(r.notice).toBe("未检测到音频资源，需要下载后才能播放。");
    expect(r.button).toMatchObject({ text: "下载音频资源", disabled: false });
    expect(r.meta).toEqual([]);
    expect(r.error).toBeUndefined();
  });

  it.each([
    [{}, ["0 B", "—"], undefined],
    [{ downloadedBytes: 26214400, totalBytes: 52428800, bytesPerSec: 2621440 }, ["50%", "2.5 MB/s"], { width: "50%" }],
    [{ downloadedBytes: 1, totalBytes: 3 }, ["33%", "—"], { width: `${(1 / 3) * 100}%` }],
    [{ downloadedBytes: 2048, totalBytes: 0 }, ["2.0 KB", "—"], undefined],
    [{ downloadedBytes: 2048, totalBytes: null }, ["2.0 KB", "—"], undefined],
    [{ downloadedBytes: 900, totalBytes: 600 }, ["100%", "—"], { width: "100%" }],
  ])("while downloading %j shows %j", (progress, meta, bar) => {
    const r = region(downloading(progress));
    expect(r.meta).toEqual(meta);
    expect(r.bar).toEqual(bar);
    expect(r.button).toMatchObject({ text: "下载中…", disabled: true });
  });

  it("shows a failure under both columns with the button enabled and no panel", () => {
    const r = region({ soundsDownloading: false, downloadError: "下载失败: HTTP 404 Not Found", downloadProgress: { downloadedBytes: 5, totalBytes: 10, bytesPerSec: 1, done: false } });
    expect(r.error).toBe("下载失败: HTTP 404 Not Found");
    expect(r.meta).toEqual([]);
    expect(r.button).toMatchObject({ text: "下载音频资源", disabled: false });
  });
});

function harness(outcome: () => Promise<unknown>, inHost = true) {
  let progressHandler: ((payload: unknown) => void) | null = null;
  const calls = { install: 0, installed: 0, unlistened: 0 };
  const download = new SoundsDownload({
    inHost: () => inHost,
    install: () => {
      calls.install++;
      return outcome();
    },
    onInstalled: async () => {
      calls.installed++;
    },
    listenProgress: (handler) => {
      progressHandler = handler;
      return () => calls.unlistened++;
    },
  });
  download.start();
  return { download, calls, emit: (payload: unknown) => progressHandler?.(payload) };
}

describe("startSoundsDownload", () => {
  it("resets the panel at once, stores events and ends installed", async () => {
    let finish!: (v: unknown) => void;
    const h = harness(() => new Promise((resolve) => (finish = resolve)));
    const running = h.download.startSoundsDownload();
    expect(h.download.state).toEqual(downloading({}));
    h.emit({ downloaded_bytes: 10, total_bytes: 20, bytes_per_sec: 5, done: false });
    h.emit("not an object");
    expect(h.download.state.downloadProgress).toEqual({ downloadedBytes: 10, totalBytes: 20, bytesPerSec: 5, done: false });
    finish({ installed: true, sounds_dir: "/x" });
    await running;
    expect(h.calls).toMatchObject({ install: 1, installed: 1 });
    expect(h.download.state.soundsDownloading).toBe(false);
    h.download.dispose();
    expect(h.calls.unlistened).toBe(1);
  });

  it("ignores a second press while downloading", async () => {
    let finish!: (v: unknown) => void;
    const h = harness(() => new Promise((resolve) => (finish = resolve)));
    const first = h.download.startSoundsDownload();
    await h.download.startSoundsDownload();
    expect(h.calls.install).toBe(1);
    finish(null);
    await first;
  });

  it.each([
    ["下载失败: HTTP 404 Not Found", "下载失败: HTTP 404 Not Found"],
    [new Error("rebuild failed"), "rebuild failed"],
    [404, "404"],
  ])("a rejection with %j shows %j and a new press clears it", async (reason, text) => {
    let fail = true;
    const h = harness(() => (fail ? Promise.reject(reason) : Promise.resolve(null)));
    await h.download.startSoundsDownload();
    expect(h.download.state).toMatchObject({ soundsDownloading: false, downloadError: text });
    expect(h.calls.installed).toBe(0);
    fail = false;
    const again = h.download.startSoundsDownload();
    expect(h.download.state.downloadError).toBe("");
    await again;
    expect(h.calls.installed).toBe(1);
  });

  it("does nothing outside the host", async () => {
    const h = harness(() => Promise.resolve(null), false);
    await h.download.startSoundsDownload();
    expect(h.calls.install).toBe(0);
    expect(h.download.state.soundsDownloading).toBe(false);
  });
});
