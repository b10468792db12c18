import type { HostTransport } from "./protocol";

declare global {
  interface Window {
    __SONAVEL_IPC__?: HostTransport;
  }
}

let override: HostTransport | null | undefined;

/** Replaces the host's transport; `undefined` goes back to the real one. */
export function setTransport(transport: HostTransport | null | undefined): void {
  override = transport;
}

export function currentTransport(): HostTransport | null {
  if (override !== undefined) return override;
  return typeof window !== "undefined" ? (window.__SONAVEL_IPC__ ?? null) : null;
}

/** True when the page is shown by the host rather than a plain browser. */
export function isInHost(): boolean {
  return currentTransport() !== null;
}

/** The host rejects with a plain string; the webview may wrap it in an Error. */
export function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) return String(reason.message);
  return String(reason);
}
