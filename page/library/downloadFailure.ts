// What a failed install means for the user, read from the host's failure text:
// the host passes on the HTTP client's, the ZIP reader's and the system's own
// English wording, which says little to a reader of the Chinese interface.

export type FailureClass =
  | "packNotInstalled"
  | "packFileMissing"
  | "stalled"
  | "network"
  | "certificate"
  | "http"
  | "diskFull"
  | "disk"
  | "archive"
  | "other";

// Where the Debian package sonavel-sounds puts the pack, which the packaged app
// reads; a pack missing anywhere else belongs to a build or cmake --install,
// whose user has no such package to install.
const PACKAGED_PACK = "/usr/share/sonavel/sounds.zip";
const SOUNDS_PACKAGE = "sonavel-sounds";

export const FAILURE_SUMMARY: Readonly<Record<FailureClass, string>> = {
  packNotInstalled: `未安装声音包 ${SOUNDS_PACKAGE}，请安装后重试。`,
  packFileMissing: "找不到或无法读取声音包文件",
  stalled: "下载停滞：长时间没有收到数据。请检查网络后重试。",
  network: "无法连接到下载服务器：请检查网络连接后重试。",
  certificate: "服务器的安全证书未通过验证，已停止下载。请检查系统时间或网络环境后重试。",
  http: "下载服务器返回了错误，请稍后重试。",
  diskFull: "磁盘空间不足，无法保存音频资源。请清理空间后重试。",
  disk: "无法把音频资源写入磁盘：请检查数据目录的权限后重试。",
  archive: "下载的音频资源包已损坏，请重试。",
  other: "下载音频资源失败，请重试。",
};

// Texts of the HTTP client (curl) by the kind of failure they open with.
const CLIENT_FAILURES: readonly [FailureClass, RegExp][] = [
  ["stalled", /^(Timeout was reached|Operation too slow)/],
  ["http", /^Number of redirects hit maximum/],
  [
    "certificate",
    /^(SSL peer certificate|SSL certificate|Peer certificate|Problem with the local SSL certificate|SSL: no alternative certificate)/,
  ],
  [
    "network",
    /^(Couldn't resolve|Could not resolve|Couldn't connect|Failed to connect|Failure when receiving|Failure when sending|Failed sending|Failed receiving|Send failure|Recv failure|Server returned nothing|Transferred a partial file|SSL connect error|Weird server reply)/,
  ],
];

// curl's text for a file:// pack it cannot open (missing or unreadable), which
// involves no network but would read as one by its " for url (". curl names the
// file as the address spells it, escapes and all.
const UNOPENED_PACK = /^Couldn't read a file:\/\/ file for url \(file:\/\/.*\): Couldn't open file (.+)$/;

function unopenedPackPath(text: string): string | null {
  const path = UNOPENED_PACK.exec(text)?.[1];
  if (path === undefined) return null;
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/** The class of a failure text as "install_sounds" rejects with it. */
export function failureClass(text: string): FailureClass {
  const unopened = unopenedPackPath(text);
  if (unopened !== null) return unopened === PACKAGED_PACK ? "packNotInstalled" : "packFileMissing";
  // The host's own Chinese texts first: the server's answer, the space and the archive's bounds.
  if (text.startsWith("下载失败: HTTP ") || text.startsWith("下载失败: 声音包超过")) return "http";
  if (text.startsWith("磁盘空间不足")) return "diskFull";
  if (text.startsWith("压缩包")) return "archive";
  for (const [kind, pattern] of CLIENT_FAILURES) if (pattern.test(text)) return kind;
  const os = /\(os error (\d+)\)$/.exec(text);
  // ENOSPC and EDQUOT: no room left, whatever else the system calls it.
  if (os) return os[1] === "28" || os[1] === "122" ? "diskFull" : "disk";
  if (text === "unknown path") return "disk";
  if (text.includes(" for url (")) return "network";
  // The rest comes from the ZIP reader while unpacking.
  if (/zip|archive|checksum|truncated|damaged|i\/o error|unexpected end/i.test(text)) return "archive";
  return "other";
}

/** The short Chinese line shown above the failure's own text. */
export function failureSummary(text: string): string {
  const kind = failureClass(text);
  // Names the file, as a build's or an install's own pack may be anywhere.
  if (kind === "packFileMissing") return `${FAILURE_SUMMARY.packFileMissing}：${unopenedPackPath(text) ?? ""}`;
  return FAILURE_SUMMARY[kind];
}
