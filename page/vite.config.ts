import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const pageDir = fileURLToPath(new URL(".", import.meta.url));
const markSvg = fileURLToPath(new URL("./icons/favicon.svg", import.meta.url));

// The page's icon, which the host also shows in the tray, is rendered from the
// application's one vector mark at every build rather than kept as a copy.
function renderedFavicon(): Plugin {
  const render = () => execFileSync("rsvg-convert", ["-w", "32", "-h", "32", "-f", "png", markSvg]);
  return {
    name: "sonavel-favicon",
    buildStart() {
      this.addWatchFile(markSvg);
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "favicon.png", source: render() });
    },
    configureServer(server) {
      server.middlewares.use("/favicon.png", (_req, res) => {
        res.setHeader("Content-Type", "image/png");
        res.end(render());
      });
    },
  };
}

export default defineConfig({
  root: pageDir,
  base: "/",
  publicDir: "public",
  plugins: [renderedFavicon()],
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
