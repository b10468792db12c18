// The built page in a plain browser (outside the host): the main screen's
// behaviour, its layout at the three width steps, and an accessibility scan.

import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { brotliCompressSync, constants } from "node:zlib";
import { join } from "node:path";
import { STATE_KEY, axeViolations, check, same, until } from "./checks.mjs";

const text = (page, selector) => page.locator(selector).allInnerTexts();
const trackNames = (page) => text(page, ".mixerTrackName");
const card = (page, name) => page.locator(".soundCard", { hasText: name });
const tab = (page, label) => page.getByRole("tab", { name: label });

async function box(page, selector) {
  const b = await page.locator(selector).first().boundingBox();
  check(b, `${selector} has no box`);
  return b;
}

async function freshPage(context, url, viewport = { width: 800, height: 600 }) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.locator(".mainLayout").waitFor();
  return page;
}

const BROTLI_BUDGET = 60 * 1024;

export function screenCases({ url, screenshotDir, outDir }) {
  mkdirSync(screenshotDir, { recursive: true });
  return [
    {
      name: "script and style together stay within 60 KB after Brotli",
      async run() {
        const assets = join(outDir, "assets");
        const sizes = readdirSync(assets)
          .filter((f) => /\.(js|css)$/.test(f))
          .map((f) => {
            const bytes = readFileSync(join(assets, f));
            const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
            return { f, plain: bytes.length, br };
          });
        const total = sizes.reduce((sum, s) => sum + s.br, 0);
        check(total <= BROTLI_BUDGET, `${total} bytes after Brotli`);
        return sizes.map((s) => `${s.f} ${s.plain} B, Brotli ${s.br} B`).join("; ");
      },
    },
    {
      name: "fresh start: Nature, empty mix, no transport, default record saved after 500 ms",
      async run(context) {
        const page = await freshPage(context, url);
        same(await text(page, ".categoryTitleText"), ["自然"], "title");
        same(await tab(page, "自然").getAttribute("aria-selected"), "true", "Nature tab selected");
        same(await text(page, ".categoryTitleHint"), ["未选择声音"], "hint");
        same(await text(page, ".mixerEmpty p"), ["从左侧选择声音以开始混音"], "empty mix text");
        same(await page.locator(".playButton, .clearButton").count(), 0, "transport buttons");
        same(await text(page, ".sleepTimerStatus"), ["未开启"], "sleep status");
        await until(page, "the default record", (key) => localStorage.getItem(key) !== null, STATE_KEY);
        const stored = await page.evaluate((key) => localStorage.getItem(key), STATE_KEY);
        same(stored, '{"version":1,"globalVolume":0.6,"presets":[],"mix":[]}', "stored record");
        await page.close();
        return "ok";
      },
    },
    {
      name: "cards add at the top and play, Enter and Space toggle, the slider sets the percentage, reload restores",
      async run(context) {
        const page = await freshPage(context, url);
        await tab(page, "噪声").click();
        same(await text(page, ".categoryTitleText"), ["噪声"], "title after the tab");
        await card(page, "粉噪声").click();
        await until(page, "a playing card", () => document.querySelector(".soundCardPlaying") !== null);
        await card(page, "白噪声").click();
        await until(page, "two tracks", () => document.querySelectorAll(".mixerTrack").length === 2);
        same(await trackNames(page), ["白噪声", "粉噪声"], "newest first");
        same(await text(page, ".playButton"), ["暂停"], "play button while playing");
        const classes = await card(page, "白噪声").getAttribute("class");
        same(classes, "soundCard soundCardActive soundCardPlaying", "card classes");
        same(await text(page, ".categoryTitleHint"), ["已选择 2 个声音"], "hint");
        // Layout sizes: a hovered card is scaled, which is not a size change.
        const heights = [];
        for (const name of ["白噪声", "棕噪声"]) heights.push(await card(page, name).evaluate((el) => el.offsetHeight));
        same(heights[0], heights[1], "active and idle cards of one size");

        const slider = page.locator(".volumeSlider").first();
        await slider.focus();
        for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
        same((await text(page, ".mixerTrackVolume"))[0], "30%", "percentage after the slider");
        same(await slider.evaluate((el) => el.style.getPropertyValue("--volume-progress")), "30%", "slider fill");

        // Keyboard on the cards: Space removes, Enter adds again (at the top).
        await card(page, "粉噪声").focus();
        await page.keyboard.press("Space");
        await until(page, "one track", () => document.querySelectorAll(".mixerTrack").length === 1);
        await page.keyboard.press("Enter");
        await until(page, "two tracks again", () => document.querySelectorAll(".mixerTrack").length === 2);
        same(await trackNames(page), ["粉噪声", "白噪声"], "order after Enter");

        await page.locator(".playButton").click();
        await until(page, "paused", () => document.querySelector(".playButton")?.textContent === "播放");
        same(await page.locator(".soundCardPlaying").count(), 0, "no halo while paused");
        same(await page.locator(".soundCardActive").count(), 2, "active cards while paused");

        await page.waitForTimeout(700);
        const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), STATE_KEY));
        same(
          stored.mix.map((t) => [t.soundId, t.volume]),
          [
            ["noise_pink", 0.3499999940395355],
            ["noise_white", 0.3],
          ],
          "stored mix (the engine's single-precision level)",
        );
        await page.reload();
        await until(page, "the restored mix", () => document.querySelectorAll(".mixerTrack").length === 2);
        same(await trackNames(page), ["粉噪声", "白噪声"], "restored order");
        same(await text(page, ".mixerTrackVolume"), ["35%", "30%"], "restored volumes");
        same(await text(page, ".playButton"), ["播放"], "paused after a reload");

        await page.locator(".clearButton").click();
        await until(page, "an empty mix", () => document.querySelector(".mixerEmpty") !== null);
        await page.close();
        return "ok";
      },
    },
    {
      name: "sleep-timer field keeps digits, empty disables 计时, Enter starts, cancel returns",
      async run(context) {
        const page = await freshPage(context, url);
        const field = page.getByRole("textbox", { name: "自定义睡眠定时器分钟数，回车或点击开始" });
        same(await field.inputValue(), "60", "initial custom minutes");
        await field.fill("");
        same(await page.locator(".sleepTimerStartButton").isDisabled(), true, "计时 disabled when empty");
        await field.pressSequentially("1h30");
        same(await field.inputValue(), "130", "digits only");
        await field.press("Enter");
        await until(page, "a running timer", () =>
          document.querySelector(".sleepTimerStatus")?.textContent?.startsWith("剩余 129:5"),
        );
        same(await page.locator(".sleepTimerButton, .sleepTimerInput").count(), 0, "start controls hidden");
        await page.getByRole("button", { name: "取消定时器" }).click();
        same(await text(page, ".sleepTimerStatus"), ["未开启"], "status after cancel");
        same(await field.inputValue(), "130", "the field keeps its text");
        await page.close();
        return "ok";
      },
    },
    {
      name: "layout at 800 × 600: three columns 180 | rest | 280, gap 14, no page scroll bar",
      async run(context) {
        const page = await freshPage(context, url);
        const [side, grid, mixer] = [
          await box(page, ".categorySidebar"),
          await box(page, ".soundGridContainer"),
          await box(page, ".mixerPanel"),
        ];
        same([side.width, mixer.width], [180, 280], "side column widths");
        same([side.y, grid.y, mixer.y], [12, 12, 12], "tops");
        same(
          [Math.round(grid.x - (side.x + side.width)), Math.round(mixer.x - (grid.x + grid.width))],
          [14, 14],
          "gaps",
        );
        same(Math.round(mixer.x + mixer.width), 800 - 12, "right edge");
        same(
          await page.evaluate(() => document.scrollingElement.scrollHeight <= innerHeight),
          true,
          "page fits the window",
        );
        await page.screenshot({ path: join(screenshotDir, "800x600.png") });
        await tab(page, "噪声").click();
        await card(page, "粉噪声").click();
        await card(page, "棕噪声").click();
        await until(page, "two playing cards", () => document.querySelectorAll(".soundCardPlaying").length === 2);
        await page.waitForTimeout(1000);
        await page.screenshot({ path: join(screenshotDir, "800x600-playing.png") });
        await page.close();
        return "ok";
      },
    },
    {
      name: "layout at 720 × 600: one column, sideways strip of categories on top, mixer below",
      async run(context) {
        const page = await freshPage(context, url, { width: 720, height: 600 });
        const [side, grid, mixer] = [
          await box(page, ".categorySidebar"),
          await box(page, ".soundGridContainer"),
          await box(page, ".mixerPanel"),
        ];
        same([side.x, grid.x, mixer.x], [10, 10, 10], "left edges");
        same([side.width, grid.width, mixer.width], [700, 700, 700], "widths");
        check(side.y < grid.y && grid.y < mixer.y, `stacked: sidebar ${side.y}, grid ${grid.y}, mixer ${mixer.y}`);
        same(Math.round(grid.y - (side.y + side.height)), 12, "gap");
        const tops = await page
          .locator(".categoryButton")
          .evaluateAll((els) => new Set(els.map((e) => e.getBoundingClientRect().top)).size);
        same(tops, 1, "category buttons in one row");
        const strip = await page
          .locator(".categorySidebar")
          .evaluate((el) => [el.scrollWidth > el.clientWidth, el.clientHeight === el.offsetHeight - 2]);
        same(strip, [true, true], "scrolls sideways without a visible scroll bar");
        same(
          await page.evaluate(() => document.scrollingElement.scrollHeight <= innerHeight),
          true,
          "page fits the window",
        );
        await page.screenshot({ path: join(screenshotDir, "720x600.png") });
        await page.close();
        return "ok";
      },
    },
    {
      name: "layout at 420 × 800: two cards per row, sleep-timer controls in one column",
      async run(context) {
        const page = await freshPage(context, url, { width: 420, height: 800 });
        const cards = await page.locator(".soundCard").evaluateAll((els) =>
          els
            .slice(0, 3)
            .map((e) => e.getBoundingClientRect())
            .map((r) => [Math.round(r.left), Math.round(r.top), Math.round(r.width)]),
        );
        same(cards[0][1] === cards[1][1] && cards[2][1] > cards[0][1], true, `two per row: ${JSON.stringify(cards)}`);
        same(cards[0][2], cards[1][2], "equal card widths");
        const controls = await page
          .locator(".sleepTimerControls > *")
          .evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().left)));
        same(new Set(controls).size, 1, `controls in one column: ${controls}`);
        same(
          await page.evaluate(() => document.scrollingElement.scrollHeight <= innerHeight),
          true,
          "page fits the window",
        );
        await page.screenshot({ path: join(screenshotDir, "420x800.png") });
        await page.close();
        return "ok";
      },
    },
    {
      name: "Inter is bundled: four weights load from the page's own origin, no other request",
      async run(context) {
        const page = await context.newPage();
        const foreign = [];
        const origin = new URL(url).origin;
        page.on("request", (r) => {
          if (!r.url().startsWith(origin)) foreign.push(r.url());
        });
        await page.goto(url);
        await page.locator(".mainLayout").waitFor();
        const weights = await page.evaluate(async () => {
          await Promise.all([400, 500, 600, 700].map((w) => document.fonts.load(`${w} 14px Inter`)));
          return [...document.fonts]
            .filter((f) => f.family.replace(/"/g, "") === "Inter" && f.status === "loaded")
            .map((f) => f.weight);
        });
        same([...new Set(weights)].sort(), ["400", "500", "600", "700"], "loaded weights");
        same(foreign, [], "requests to other origins");
        await page.close();
        return "ok";
      },
    },
    {
      name: "reduced motion stops the halo's breathing and the grid fade",
      async run(context) {
        const results = [];
        let stilledMidBreath = null;
        for (const reducedMotion of ["no-preference", "reduce"]) {
          const page = await freshPage(context, url);
          await page.emulateMedia({ reducedMotion });
          await tab(page, "噪声").click();
          await card(page, "棕噪声").click();
          await until(page, "a playing card", () => document.querySelector(".soundCardPlaying") !== null);
          // The breath's levels seen over a second and a half, the grid's fade and the halo's image.
          results.push(
            await page.evaluate(async () => {
              const levels = new Set();
              for (let i = 0; i < 15; i++) {
                levels.add(getComputedStyle(document.querySelector(".soundCardPlaying"), "::after").opacity);
                await new Promise((resolve) => setTimeout(resolve, 100));
              }
              const halo = getComputedStyle(document.querySelector(".soundCardPlaying"), "::after");
              return [
                levels.size > 2 ? "breathes" : [...levels].join(" "),
                getComputedStyle(document.querySelector(".soundGrid")).animationName,
                // The ring and glow come from the image drawn once, not a box shadow.
                halo.borderImageSource.startsWith('url("data:image/png') && halo.boxShadow === "none",
              ];
            }),
          );
          if (reducedMotion === "no-preference") {
            // Turned on while the halo breathes, reduced motion stills it at once.
            await page.emulateMedia({ reducedMotion: "reduce" });
            stilledMidBreath = await page.evaluate(
              () => getComputedStyle(document.querySelector(".soundCardPlaying"), "::after").opacity,
            );
          }
          await page.close();
        }
        same(
          results,
          [
            ["breathes", "gridFade", true],
            ["0.65", "none", true],
          ],
          "animations",
        );
        same(stilledMidBreath, "0.65", "reduced motion turned on mid-breath");
        return "ok";
      },
    },
    {
      name: "axe-core finds no serious or critical violations, empty and with a mix",
      async run(context) {
        const page = await freshPage(context, url);
        const empty = await axeViolations(page);
        await tab(page, "音调").click();
        await card(page, "纯音 528Hz").click();
        await until(page, "a track", () => document.querySelector(".mixerTrack") !== null);
        const withMix = await axeViolations(page);
        await page.close();
        same([...empty, ...withMix], [], "violations");
        return "ok";
      },
    },
  ];
}
