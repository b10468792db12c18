import { afterEach, describe, expect, it, vi } from "vitest";
import type { VNode } from "preact";
import { listen, resetListeners, setTransport } from "../bridge";
import { DownloadPrompt } from "./DownloadPrompt";
import { FAILURE_SUMMARY, failureClass, failureSummary, type FailureClass } from "./downloadFailure";
import { formatBytes, formatSpeed, MIN_ATTEMPT_MS, SoundsDownload, type DownloadState } from "./soundsDownload";

afterEach(() => {
  setTransport(undefined);
  resetListeners();
  vi.restoreAllMocks();
});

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
  out.push({
    cls: typeof props.class === "string" ? props.class : String(vnode.type),
    text,
    style: props.style,
    disabled: props.disabled as boolean,
  });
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
    error: byClass("assetsBannerErrorDetail")?.text,
    summary: byClass("assetsBannerErrorSummary")?.text,
  };
}

const idle: DownloadState = { soundsDownloading: false, downloadError: "", downloadProgress: null };
const downloading = (p: Partial<NonNullable<DownloadState["downloadProgress"]>>): DownloadState => ({
  soundsDownloading: true,
  downloadError: "",
  downloadProgress: { downloaded_bytes: 0, total_bytes: null, bytes_per_sec: 0, done: false, ...p },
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
    [
      { downloaded_bytes: 26214400, total_bytes: 52428800, bytes_per_sec: 2621440 },
      ["50%", "2.5 MB/s"],
      { width: "50%" },
    ],
    [{ downloaded_bytes: 1, total_bytes: 3 }, ["33%", "—"], { width: `${(1 / 3) * 100}%` }],
    [{ downloaded_bytes: 2048, total_bytes: 0 }, ["2.0 KB", "—"], undefined],
    [{ downloaded_bytes: 2048, total_bytes: null }, ["2.0 KB", "—"], undefined],
    [{ downloaded_bytes: 900, total_bytes: 600 }, ["100%", "—"], { width: "100%" }],
  ])("while downloading %j shows %j", (progress, meta, bar) => {
    const r = region(downloading(progress));
    expect(r.meta).toEqual(meta);
    expect(r.bar).toEqual(bar);
    expect(r.button).toMatchObject({ text: "下载中…", disabled: true });
  });

  it("shows a failure under both columns with the button enabled and no panel", () => {
    const r = region({
      soundsDownloading: false,
      downloadError: "下载失败: HTTP 404 Not Found",
      downloadProgress: { downloaded_bytes: 5, total_bytes: 10, bytes_per_sec: 1, done: false },
    });
    expect(r.error).toBe("下载失败: HTTP 404 Not Found");
    expect(r.summary).toBe(FAILURE_SUMMARY.http);
    expect(r.meta).toEqual([]);
    expect(r.button).toMatchObject({ text: "下载音频资源", disabled: false });
  });
});

/** The prompt's state on the real bridge, over a host that delivers progress events. */
function harness(outcome: () => Promise<unknown>, inHost = true, minAttemptMs = 0) {
  let sink: (event: string, payload: unknown) => void = () => {};
  setTransport({
    invoke: async () => null,
    setEventSink: (fn) => {
      sink = fn;
    },
  });
  const calls = { install: 0, installed: 0, unlistened: 0 };
  const download = new SoundsDownload({
    inHost: () => inHost,
    minAttemptMs,
    install: () => {
      calls.install++;
      return outcome();
    },
    onInstalled: async () => {
      calls.installed++;
    },
    listenProgress: (handler) => {
      const unlisten = listen("sounds://download_progress", handler);
      return () => {
        calls.unlistened++;
        unlisten();
      };
    },
  });
  download.start();
  return { download, calls, emit: (payload: unknown) => sink("sounds://download_progress", payload) };
}

describe("startSoundsDownload", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("resets the panel at once, stores events and ends installed", async () => {
    let finish!: (v: unknown) => void;
    const h = harness(() => new Promise((resolve) => (finish = resolve)));
    const running = h.download.startSoundsDownload();
    expect(h.download.state).toEqual(downloading({}));
    h.emit({ downloaded_bytes: 10, total_bytes: 20, bytes_per_sec: 5, done: false });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    h.emit("not an object");
    expect(h.download.state.downloadProgress).toEqual({
      downloaded_bytes: 10,
      total_bytes: 20,
      bytes_per_sec: 5,
      done: false,
    });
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

  it("a retry that fails at once keeps its error line cleared for a visible moment", async () => {
    vi.useFakeTimers();
    const h = harness(
      () => Promise.reject("Couldn't connect to server for url (https://x/sounds.zip)"),
      true,
      MIN_ATTEMPT_MS,
    );
    const first = h.download.startSoundsDownload();
    await vi.advanceTimersByTimeAsync(MIN_ATTEMPT_MS);
    await first;
    const again = h.download.startSoundsDownload();
    await vi.advanceTimersByTimeAsync(MIN_ATTEMPT_MS - 1);
    expect(h.download.state).toMatchObject({ soundsDownloading: true, downloadError: "" });
    await vi.advanceTimersByTimeAsync(1);
    await again;
    expect(h.download.state).toMatchObject({
      soundsDownloading: false,
      downloadError: expect.stringContaining("Couldn't connect") as string,
    });
  });

  it("does nothing outside the host", async () => {
    const h = harness(() => Promise.resolve(null), false);
    await h.download.startSoundsDownload();
    expect(h.calls.install).toBe(0);
    expect(h.download.state.soundsDownloading).toBe(false);
  });
});

// curl's text when a file:// pack cannot be opened, as the host passes it on.
const unopened = (path: string) => `Couldn't read a file:// file for url (file://${path}): Couldn't open file ${path}`;

describe("the failure's class, shown above its text", () => {
  const url = " for url (https://127.0.0.1:1/sounds.zip)";
  it.each<[string, FailureClass]>([
    [unopened("/usr/share/sonavel/sounds.zip"), "packNotInstalled"],
    [unopened("/usr/local/share/sonavel/sounds.zip"), "packFileMissing"],
    [unopened("/home/dev/sonavel/build/share/sonavel/sounds.zip"), "packFileMissing"],
    [unopened("/usr/share/sonavel/sounds.zip.old"), "packFileMissing"],
    [`Couldn't resolve host name${url}: Could not resolve host: sounds.example`, "network"],
    [`Couldn't connect to server${url}: Failed to connect to 127.0.0.1 port 1`, "network"],
    [`Failure when receiving data from the peer${url}`, "network"],
    [`Transferred a partial file${url}: end of response with 100 bytes missing`, "network"],
    [`Server returned nothing (no headers, no data)${url}`, "network"],
    [
      `SSL peer certificate or SSH remote key was not OK${url}: SSL certificate problem: unable to get local issuer certificate`,
      "certificate",
    ],
    [`Timeout was reached${url}: Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds`, "stalled"],
    [`Number of redirects hit maximum amount${url}: Maximum (10) redirects followed`, "http"],
    ["下载失败: HTTP 404 Not Found", "http"],
    ["下载失败: HTTP 503 Service Unavailable", "http"],
    ["invalid Zip archive: Could not find central directory", "archive"],
    ["Truncated ZIP file data", "archive"],
    ["Invalid checksum", "archive"],
    ["压缩包路径非法", "archive"],
    ["压缩包条目大于它声明的大小", "archive"],
    ["压缩包解压后超过 2048 MiB 的上限", "archive"],
    ["下载失败: 声音包超过 512 MiB 的上限", "http"],
    ["磁盘空间不足: 解压需要 100.0 MiB，可用 12.0 MiB", "diskFull"],
    ["No space left on device (os error 28)", "diskFull"],
    ["Disk quota exceeded (os error 122)", "diskFull"],
    ["Permission denied (os error 13)", "disk"],
    ["unknown path", "disk"],
    ["something else entirely", "other"],
  ])("%s → %s", (text, kind) => expect(failureClass(text)).toBe(kind));

  it.each<[string, string]>([
    [unopened("/usr/share/sonavel/sounds.zip"), "未安装声音包 sonavel-sounds，请安装后重试。"],
    // The address's escapes undone, so the file reads as it is named on disk.
    [
      unopened("/home/dev/my%20sonavel/share/sonavel/sounds.zip"),
      "找不到或无法读取声音包文件：/home/dev/my sonavel/share/sonavel/sounds.zip",
    ],
    [unopened("/tmp/100%/sounds.zip"), "找不到或无法读取声音包文件：/tmp/100%/sounds.zip"],
    [`Couldn't connect to server${url}: Failed to connect to 127.0.0.1 port 1`, FAILURE_SUMMARY.network],
  ])("summary of %s", (text, summary) => expect(failureSummary(text)).toBe(summary));

  it("says every class in Chinese", () => {
    for (const line of Object.values(FAILURE_SUMMARY)) expect(line).toMatch(/^[\u4e00-\u9fff]/);
  });
});
