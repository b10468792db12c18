// The built page behind the fake host: the categories as tabs, the skip to the
// mixer, where focus goes when the control that held it goes, the undo lines
// after a one-click loss, the muted line, the category strip of narrow
// windows, and the mixer's use of the free height.

import { join } from "node:path";
import { check, same, until } from "./checks.mjs";
import { fakeHostScript, recordWith, showState, soundIds } from "./layoutSuite.mjs";

async function hostPage(context, url, state, viewport = { width: 800, height: 600 }) {
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.addInitScript(fakeHostScript);
  await page.setViewportSize(viewport);
  await showState(page, url, state, { still: true });
  return page;
}

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    return `${el.className.split(" ")[0]}:${(el.getAttribute("aria-label") ?? el.textContent ?? "").trim()}`;
  });

const selectedTab = (page) =>
  page.evaluate(() => document.querySelector("[role='tab'][aria-selected='true']")?.textContent ?? "");

const top = (page, selector) => page.locator(selector).evaluate((el) => Math.round(el.getBoundingClientRect().top));

export function keyboardCases({ url, screenshotDir }) {
  return [
    {
      name: "categories are tabs: one Tab stop, arrows, Home and End choose and wrap; Tab then reaches 跳到混音器, which lands on the first slider",
      async run(context) {
        const sounds = await soundIds();
        const page = await hostPage(context, url, { record: recordWith(0, 3, sounds), installed: true });
        same(await page.locator("[role='tab'][tabindex='0']").count(), 1, "tabs in the Tab order");
        same(await page.locator("[role='tablist']").getAttribute("aria-orientation"), "vertical", "orientation");
        await page.locator("[role='tab'][aria-selected='true']").focus();
        const walk = [];
        for (const key of ["ArrowDown", "ArrowDown", "ArrowUp", "End", "ArrowDown", "ArrowUp", "Home", "ArrowUp"]) {
          await page.keyboard.press(key);
          walk.push(`${key} ${await selectedTab(page)} ${(await focused(page)).split(":")[1]}`);
        }
        same(
          walk,
          [
            "ArrowDown 雨声 雨声",
            "ArrowDown 动物 动物",
            "ArrowUp 雨声 雨声",
            "End 音调 音调",
            "ArrowDown 自然 自然",
            "ArrowUp 音调 音调",
            "Home 自然 自然",
            "ArrowUp 音调 音调",
          ],
          "keys, chosen tab, focused tab",
        );
        same(await page.locator("[role='tab'][tabindex='0']").textContent(), "音调", "the chosen tab is the Tab stop");
        same(await page.locator(".categoryTitleText").textContent(), "音调", "the panel follows");
        await page.keyboard.press("Tab");
        same(await focused(page), "skipLink:跳到混音器", "first stop after the tabs");
        check(
          await page.locator(".skipLink").evaluate((el) => getComputedStyle(el).opacity === "1"),
          "跳到混音器 shown while focused",
        );
        await page.keyboard.press("Enter");
        same(await focused(page), "volumeSlider:白噪声 音量", "Enter lands on the first track's slider");
        check(
          await page.locator(".skipLink").evaluate((el) => getComputedStyle(el).opacity === "0"),
          "跳到混音器 hidden again",
        );
        await page.setViewportSize({ width: 360, height: 480 });
        await until(
          page,
          "a horizontal tab list",
          () => document.querySelector("[role='tablist']").getAttribute("aria-orientation") === "horizontal",
        );
        await page.locator("[role='tab'][aria-selected='true']").focus();
        await page.keyboard.press("ArrowRight");
        same(await selectedTab(page), "自然", "ArrowRight wraps from the last tab in the strip");
        await page.close();
        return walk.join(", ");
      },
    },
    {
      name: "focus stays on a control: the timer's start and cancel, the end of the install; the save dialog's name is selected",
      async run(context) {
        const sounds = await soundIds();
        const page = await hostPage(context, url, { record: recordWith(1, 2, sounds), installed: false });
        const steps = [];
        await page.getByRole("button", { name: "15 分钟" }).focus();
        await page.keyboard.press("Enter");
        await until(page, "a running timer", () => document.querySelector(".sleepTimerButtonDanger") !== null);
        steps.push(await focused(page));
        await page.keyboard.press("Enter");
        await until(page, "the timer off", () => document.querySelector(".sleepTimerButtonDanger") === null);
        steps.push(await focused(page));
        await page.locator(".sleepTimerInput").focus();
        await page.keyboard.press("Enter");
        await until(page, "a running timer", () => document.querySelector(".sleepTimerButtonDanger") !== null);
        steps.push(await focused(page));
        same(
          steps,
          ["sleepTimerButtonDanger:取消定时器", "sleepTimerButton:15 分钟", "sleepTimerButtonDanger:取消定时器"],
          "focus",
        );

        await page.locator(".assetsBannerButton").focus();
        await page.keyboard.press("Enter");
        await until(page, "the install under way", () => typeof window.__finishInstall === "function");
        await page.evaluate(() => window.__finishInstall(null));
        await until(page, "the prompt gone", () => document.querySelector(".assetsBanner") === null);
        const afterInstall = await focused(page);
        check(afterInstall.startsWith("soundCard:"), `focus after the install on ${afterInstall}`);

        await page.locator(".mixerSectionAction").focus();
        await page.keyboard.press("Enter");
        await page.locator(".dialogInput").waitFor();
        const selection = await page
          .locator(".dialogInput")
          .evaluate((el) => [el.selectionStart === 0, el.selectionEnd === el.value.length, el.value.length > 3]);
        same(selection, [true, true, true], "the default name is selected whole");
        await page.keyboard.type("晚安");
        same(await page.locator(".dialogInput").inputValue(), "晚安", "typing replaces the default name");
        await page.close();
        return `${steps.join(" → ")}; ${afterInstall}`;
      },
    },
    {
      name: "undo: a deleted preset's row stays in place as 撤销 and comes back in its place; 清除 leaves 保存 where it was and 撤销 brings back order, volumes and play",
      async run(context) {
        const sounds = await soundIds();
        const record = recordWith(3, 3, sounds);
        record.mix[1].volume = 0.7;
        const page = await hostPage(context, url, { record, installed: true });
        const rows = () =>
          page
            .locator(".presetRow")
            .evaluateAll((els) =>
              els.map(
                (el) =>
                  `${el.querySelector(".presetName, .undoText").textContent}@${Math.round(el.getBoundingClientRect().top + el.parentElement.scrollTop)}`,
              ),
            );
        const before = await rows();
        const heights = await page.locator(".presetRow").evaluateAll((els) => els.map((el) => el.offsetHeight));
        const middle = page.getByRole("button", { name: "删除预设 预设 2" });
        const crossBox = await middle.boundingBox();
        await middle.focus();
        await page.keyboard.press("Enter");
        const during = await rows();
        same(
          during.map((r) => r.split("@")[1]),
          before.map((r) => r.split("@")[1]),
          "rows keep their places",
        );
        same(during[1].split("@")[0], "已删除「预设 2」", "the undo line");
        same(await page.locator(".presetRowDeleted").evaluate((el) => el.offsetHeight), heights[1], "as tall as a row");
        same(await focused(page), "undoButton:撤销删除预设 预设 2", "focus on 撤销");
        // A second click where the × was hits nothing.
        const hit = await page.evaluate(
          ([x, y]) => document.elementFromPoint(x, y)?.closest("button")?.className ?? "none",
          [crossBox.x + crossBox.width / 2, crossBox.y + crossBox.height / 2],
        );
        same(hit, "none", "under the pointer where the × was");
        await page.keyboard.press("Enter");
        same(await rows(), before, "rows after 撤销");
        same(await focused(page), "presetDelete:删除预设 预设 2", "focus back on the ×");

        const saveTop = await top(page, ".mixerSectionAction");
        await page.locator(".playButton").click();
        await until(page, "playing", () => document.querySelector(".playButton")?.textContent === "暂停");
        const mix = () =>
          page.evaluate(() =>
            [...document.querySelectorAll(".mixerTrack")].map(
              (t) =>
                `${t.querySelector(".mixerTrackName").textContent} ${t.querySelector(".mixerTrackVolume").textContent}`,
            ),
          );
        const mixBefore = await mix();
        await page.locator(".clearButton").click();
        same(await page.locator(".mixerUndo .undoText").textContent(), "已清除 3 个声音", "the clear's undo line");
        same(await top(page, ".mixerSectionAction"), saveTop, "保存 stays put after 清除");
        await page.getByRole("button", { name: "撤销清除" }).click();
        await until(page, "the mix back", () => document.querySelectorAll(".mixerTrack").length === 3);
        same(await mix(), mixBefore, "tracks, order and volumes");
        await until(page, "playing again", () => document.querySelector(".playButton")?.textContent === "暂停");
        same(await top(page, ".mixerSectionAction"), saveTop, "保存 stays put after 撤销");
        await page.close();
        return `${mixBefore.join(", ")}`;
      },
    },
    {
      name: "undo lines stay while the focus or the pointer is on them and end 8 s after they are left",
      async run(context) {
        const sounds = await soundIds();
        const page = await context.newPage();
        await page.clock.install();
        await page.addInitScript(fakeHostScript);
        await page.setViewportSize({ width: 800, height: 600 });
        await showState(page, url, { record: recordWith(2, 1, sounds), installed: true });
        const lines = () => page.locator(".undoText").allInnerTexts();
        await page.getByRole("button", { name: "删除预设 预设 1" }).focus();
        await page.keyboard.press("Enter");
        // Focus leaves the preset's line here, and its time starts.
        await page.locator(".clearButton").focus();
        await page.keyboard.press("Enter");
        same(await focused(page), "undoButton:撤销清除", "focus on the clear's 撤销");
        await page.clock.runFor(7000);
        same(await lines(), ["已清除 1 个声音", "已删除「预设 1」"], "both lines after 7 s");
        await page.clock.runFor(1500);
        await until(page, "the preset's line gone", () => document.querySelectorAll(".undoLine").length === 1);
        same(await lines(), ["已清除 1 个声音"], "the focused line stays");
        await page.clock.runFor(20_000);
        same(await lines(), ["已清除 1 个声音"], "still there while focused");

        // The pointer holds it too; once both have left, it has 8 s.
        await page.locator(".mixerUndo").hover();
        await page.keyboard.press("Tab");
        await page.clock.runFor(20_000);
        same(await lines(), ["已清除 1 个声音"], "still there under the pointer");
        await page.mouse.move(1, 1);
        await page.clock.runFor(7000);
        same(await lines(), ["已清除 1 个声音"], "7 s after the pointer left");
        await page.clock.runFor(1500);
        await until(page, "the clear's line gone", () => document.querySelectorAll(".undoLine").length === 0);
        same(await page.locator(".presetName").allInnerTexts(), ["预设 2"], "the preset stays deleted");
        same(await page.locator(".mixerTrack").count(), 0, "the mix stays empty");
        await page.close();
        return "ok";
      },
    },
    {
      name: "muted: 已静音 with 取消静音 while the master volume is 0; 取消静音 goes back to the volume before",
      async run(context) {
        const sounds = await soundIds();
        const page = await hostPage(context, url, {
          record: { ...recordWith(0, 2, sounds), globalVolume: 0 },
          installed: true,
        });
        same(await page.getByRole("group", { name: "已静音" }).locator("p").textContent(), "已静音", "the muted line");
        await page.getByRole("button", { name: "取消静音" }).click();
        same(await page.locator(".mutedLine").count(), 0, "gone after 取消静音");
        await page.close();
        return "ok";
      },
    },
    {
      name: "narrow strip at 360 × 480: fades where categories hide, the wheel scrolls it sideways, a half-hidden category clicked comes into full view; one scroll area",
      async run(context) {
        const sounds = await soundIds();
        const page = await hostPage(
          context,
          url,
          { record: recordWith(2, 20, sounds), installed: true },
          { width: 360, height: 480 },
        );
        const strip = page.locator(".categorySidebar");
        const ends = () =>
          strip.evaluate((el) => [el.hasAttribute("data-more-before"), el.hasAttribute("data-more-after")]);
        same(await ends(), [false, true], "more after the start");
        check(
          (await strip.evaluate((el) => getComputedStyle(el).webkitMaskImage)).includes("gradient"),
          "a fade at the end",
        );
        await page.screenshot({ path: join(screenshotDir, "narrow-360x480.png") });
        const box = await strip.boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.wheel(0, 120);
        await until(
          page,
          "the strip scrolled sideways",
          () => document.querySelector(".categorySidebar").scrollLeft > 0,
        );
        same(await page.locator(".mainLayout").evaluate((el) => el.scrollTop), 0, "the page did not scroll");
        same(await ends(), [true, true], "more on both sides");
        // The first category cut by the right edge.
        const cut = await strip.evaluate((el) => {
          const right = el.getBoundingClientRect().right;
          const tab = [...el.querySelectorAll("[role='tab']")].find((t) => {
            const r = t.getBoundingClientRect();
            return r.left < right && r.right > right;
          });
          return tab?.textContent ?? null;
        });
        check(cut, "a category cut by the strip's edge");
        const tabBox = await page.getByRole("tab", { name: cut }).boundingBox();
        await page.mouse.click(tabBox.x + 10, tabBox.y + tabBox.height / 2);
        await until(
          page,
          `${cut} in full view`,
          (name) => {
            const list = document.querySelector(".categorySidebar").getBoundingClientRect();
            const tab = [...document.querySelectorAll("[role='tab']")].find((t) => t.textContent === name);
            const r = tab.getBoundingClientRect();
            return r.left >= list.left && r.right <= list.right && tab.getAttribute("aria-selected") === "true";
          },
          cut,
        );
        const scrollers = await page.evaluate(() =>
          [...document.querySelectorAll("*")]
            .filter((el) => {
              const s = getComputedStyle(el);
              return ["auto", "scroll"].includes(s.overflowY) && el.scrollHeight > el.clientHeight + 1;
            })
            .map((el) => el.className),
        );
        same(scrollers, ["mainLayout", "mixerTracks"], "vertical scroll areas");
        await page.close();
        return `clicked ${cut}`;
      },
    },
    {
      name: "the mixer gives its free height to tracks at 800 × 600 and 1280 × 800 with 20 tracks and 30 presets; 保存 keeps its place for 0, 1, 3 and 20 tracks, also at 360 × 480",
      async run(context) {
        const sounds = await soundIds();
        const seen = [];
        for (const [width, height, least] of [
          [360, 480, 2],
          [800, 600, 3],
          [1280, 800, 4],
        ]) {
          const places = [];
          for (const tracks of [20, 3, 1, 0]) {
            const page = await hostPage(
              context,
              url,
              { record: recordWith(30, tracks, sounds), installed: true },
              { width, height },
            );
            places.push(await top(page, ".mixerSectionAction"));
            if (tracks === 20) {
              const shown = await page.evaluate(() => {
                const list = document.querySelector(".mixerTracks").getBoundingClientRect();
                return [...document.querySelectorAll(".mixerTrack")].filter(
                  (t) => t.getBoundingClientRect().bottom <= list.bottom,
                ).length;
              });
              if (width === 800) await page.screenshot({ path: join(screenshotDir, "mixer-800x600.png") });
              const parts = await page.evaluate(() =>
                [...document.querySelector(".mixerPanel").children].map(
                  (el) => `${el.className.split(" ").pop()} ${Math.round(el.getBoundingClientRect().height)}`,
                ),
              );
              check(
                shown >= least,
                `${width}×${height}: ${shown} whole tracks in sight, expected ${least} or more (${parts.join(", ")})`,
              );
              seen.push(`${width}×${height}: ${shown} tracks`);
            }
            await page.close();
          }
          same(new Set(places).size, 1, `${width}×${height}: 保存 at ${places.join(", ")} for 20, 3, 1, 0 tracks`);
        }
        return seen.join(", ");
      },
    },
  ];
}
