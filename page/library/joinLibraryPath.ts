/** Joins with the directory's own separator; nothing else is normalised. */
export function joinLibraryPath(dir: string, rel: string): string {
  const sep = dir.includes("\\") ? "\\" : "/";
  const base = dir.endsWith(sep) ? dir.slice(0, -1) : dir;
  const tail = (rel.startsWith(sep) ? rel.slice(1) : rel).split("/").join(sep);
  return `${base}${sep}${tail}`;
}
