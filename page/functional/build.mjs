#!/usr/bin/env node
// Bundles the functional test page (production engine and catalogue) into the
// directory given as the first argument, the way the host's page is built.

import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

if (!process.argv[2]) {
  console.error("usage: build.mjs OUT_DIR");
  process.exit(2);
}
// Vite would take a relative path from the page root, not from here.
const outDir = resolve(process.argv[2]);

await build({
  configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
  root: fileURLToPath(new URL(".", import.meta.url)),
  publicDir: false,
  logLevel: "warn",
  build: { outDir, emptyOutDir: true },
});
