#!/usr/bin/env node
// Serves the measurement page with Vite on a loopback port, opens it in
// Debian's Chromium through playwright-core, then builds the page and drives
// the built screen; prints one line per case, closing with "N passed, N failed".
// Screenshots of the width steps land in $SONAVEL_SCREENSHOTS (or a temp dir).

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, createServer, preview } from "vite";
import { keyboardCases } from "./keyboardSuite.mjs";
import { layoutCases } from "./layoutSuite.mjs";
import { presetCases } from "./presetSuite.mjs";
import { screenCases } from "./screenSuite.mjs";

const CHROMIUM = "/usr/bin/chromium";
const FIXTURE_ROUTE = "/__fixtures__/tone-750hz.mp3";
const FIXTURE = { frequencyHz: 750, seconds: 0.4, amplitude: 0.5, sampleRate: 44100 };
const SUITE_TIMEOUT_MS = 100_000;

const configFile = fileURLToPath(new URL("../vite.config.ts", import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), "sonavel-browser-"));

/** A 16-bit mono WAV of a steady sine, encoded to MP3 by lame. */
function makeMp3Fixture() {
  const frames = Math.round(FIXTURE.seconds * FIXTURE.sampleRate);
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(FIXTURE.sampleRate, 24);
  wav.writeUInt32LE(FIXTURE.sampleRate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) {
    const value = FIXTURE.amplitude * Math.sin((2 * Math.PI * FIXTURE.frequencyHz * i) / FIXTURE.sampleRate);
    wav.writeInt16LE(Math.round(value * 32767), 44 + i * 2);
  }
  const wavPath = join(scratch, "tone.wav");
  const mp3Path = join(scratch, "tone.mp3");
  writeFileSync(wavPath, wav);
  execFileSync("lame", ["--quiet", "-b", "192", wavPath, mp3Path]);
  return readFileSync(mp3Path);
}

const fixturePlugin = (mp3) => ({
  name: "sonavel-test-fixtures",
  configureServer(server) {
    server.middlewares.use(FIXTURE_ROUTE, (_req, res) => {
      res.setHeader("Content-Type", "audio/mpeg");
      res.end(mp3);
    });
  },
});

class SkipEngine extends Error {}

async function main() {
  const mp3 = makeMp3Fixture();
  const server = await createServer({
    configFile,
    cacheDir: join(scratch, "vite-cache"),
    logLevel: "error",
    server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
    plugins: [fixturePlugin(mp3)],
  });
  await server.listen();
  const { port } = server.httpServer.address();

  const browser = await chromium.launchPersistentContext(join(scratch, "profile"), {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  let passed = 0;
  let failed = 0;
  try {
    // SONAVEL_BROWSER_ONLY=text runs only the screen cases whose names hold the text.
    if (process.env.SONAVEL_BROWSER_ONLY) throw new SkipEngine();
    const page = browser.pages()[0] ?? (await browser.newPage());
    page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
    await page.goto(`http://127.0.0.1:${port}/browser/index.html`);
    await page.waitForFunction(() => typeof window.runEngineSuite === "function");
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer within ${SUITE_TIMEOUT_MS} ms`)), SUITE_TIMEOUT_MS);
    });
    const { results, noiseFillMs } = await Promise.race([
      page.evaluate(() => window.runEngineSuite()),
      timeout,
    ]).finally(() => clearTimeout(timer));
    for (const result of results) {
      console.log(`${result.ok ? "ok  " : "FAIL"} ${result.name}\n     ${result.detail}`);
      if (result.ok) passed++;
      else failed++;
    }
    const fill = Object.entries(noiseFillMs).map(([color, ms]) => `${color} ${ms.toFixed(1)} ms`);
    console.log(
      `noise buffer fill at 48000 Hz (${(await browser.browser()?.version()) ?? "chromium"}), median of 7: ${fill.join(", ")}`,
    );
  } catch (error) {
    if (!(error instanceof SkipEngine)) {
      failed++;
      console.error(`FAIL the suite did not run: ${error instanceof Error ? error.message : error}`);
    }
  }
  try {
    const counts = await runScreenSuite(browser);
    passed += counts.passed;
    failed += counts.failed;
  } catch (error) {
    failed++;
    console.error(`FAIL the screen suite did not run: ${error instanceof Error ? error.stack : error}`);
  } finally {
    await browser.close();
    await server.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

/** Builds the page as shipped and serves the build, not the sources. */
async function runScreenSuite(browser) {
  const outDir = join(scratch, "dist");
  await build({ configFile, logLevel: "error", build: { outDir, emptyOutDir: true } });
  const server = await preview({
    configFile,
    logLevel: "error",
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  const { port } = server.httpServer.address();
  const screenshotDir = process.env.SONAVEL_SCREENSHOTS || join(tmpdir(), "sonavel-screenshots");
  let passed = 0;
  let failed = 0;
  try {
    const url = `http://127.0.0.1:${port}/`;
    const only = process.env.SONAVEL_BROWSER_ONLY;
    const all = [
      ...screenCases({ url, screenshotDir, outDir }),
      ...presetCases({ url }),
      ...layoutCases({ url }),
      ...keyboardCases({ url, screenshotDir }),
    ];
    for (const c of all.filter((c) => !only || c.name.includes(only))) {
      try {
        console.log(`ok   ${c.name}\n     ${await c.run(browser)}`);
        passed++;
      } catch (error) {
        console.log(`FAIL ${c.name}\n     ${error instanceof Error ? error.message : error}`);
        failed++;
      }
    }
    console.log(`screenshots: ${screenshotDir}`);
  } finally {
    await new Promise((resolve) => server.httpServer.close(resolve));
  }
  return { passed, failed };
}

await main();
