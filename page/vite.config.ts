import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const pageDir = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: pageDir,
  base: "/",
  publicDir: "public",
  server: { port: 1421, strictPort: true },
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    target: "es2022",
    // Inline nothing: the host serves every file from its own table.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    root: pageDir,
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["**/node_modules/**", "browser/**"],
    environment: "node",
  },
});
