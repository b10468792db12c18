/** Origin of the host's disk-file scheme, as the host registers it. */
export const ASSET_ORIGIN = "asset://localhost/";

/** The whole path is one URL component, so its separators are escaped too. */
export function convertFileSrc(filePath: string): string {
  return ASSET_ORIGIN + encodeURIComponent(filePath);
}
