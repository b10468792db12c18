// The preset section and its save dialog in the built page, outside the host
// (the record lives in the browser's storage).

import { STATE_KEY, axeViolations, check, same, until } from "./checks.mjs";

/** A page whose storage holds `record` (or nothing) before the screen starts. */
async function pageWith(context, url, record) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 800, height: 600 });
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(url);
  await page.evaluate(
    ([key, text]) => (text === null ? localStorage.clear() : localStorage.setItem(key, text)),
    [STATE_KEY, record ? JSON.stringify(record) : null],
  );
  await page.reload();
  await page.locator(".mainLayout").waitFor();
  return page;
}

const section = (page) => page.locator(".presetSection");
const sectionSave = (page) => page.locator(".mixerSectionAction", { hasText: "保存" });
const dialog = (page) => page.getByRole("dialog", { name: "保存预设" });
const field = (page) => page.locator(".dialogInput");
const rowNames = (page) => page.locator(".presetName").allInnerTexts();
const storedPresets = async (page) =>
  JSON.parse(await page.evaluate((key) => localStorage.getItem(key), STATE_KEY)).presets;

async function addSound(page, category, name) {
  await page.getByRole("tab", { name: category }).click();
  await page.locator(".soundCard", { hasText: name }).click();
  await until(
    page,
    `${name} in the mix`,
    (n) => [...document.querySelectorAll(".mixerTrackName")].some((e) => e.textContent === n),
    name,
  );
}

async function saveAs(page, name) {
  await sectionSave(page).click();
  await field(page).fill(name);
  await field(page).press("Enter");
  await until(page, "the dialog closed", () => document.querySelector(".dialogOverlay") === null);
}

const preset = (id, name, tracks, t) => ({ id, name, tracks, createdAt: t, updatedAt: t });

export function presetCases({ url }) {
  return [
    {
      name: "presets: empty section, the dialog's texts, focus, Escape, blank name, trimmed save, row texts",
      async run(context) {
        const page = await pageWith(context, url, null);
        same(await section(page).locator(".mixerSectionTitle").innerText(), "预设", "title");
        same(await page.locator(".presetEmpty").innerText(), "暂无预设", "empty note");
        same(await sectionSave(page).isDisabled(), true, "保存 disabled with an empty mix");

        await addSound(page, "噪声", "粉噪声");
        same(await sectionSave(page).isDisabled(), false, "保存 enabled with a mix");
        const before = Date.now();
        await sectionSave(page).click();
        await dialog(page).waitFor();
        same(await page.locator(".dialogTitle").innerText(), "保存预设", "dialog title");
        same(await field(page).getAttribute("placeholder"), "预设名称", "placeholder");
        same(await field(page).evaluate((el) => el === document.activeElement), true, "the name field has the focus");
        const prefilled = await field(page).inputValue();
        const expected = await page.evaluate(
          (t) => [`预设 ${new Date(t).toLocaleString()}`, `预设 ${new Date(t + 1000).toLocaleString()}`],
          before,
        );
        check(expected.includes(prefilled), `default name ${prefilled}, expected one of ${expected}`);
        same(await page.locator(".dialogButton").innerText(), "取消", "cancel text");
        same(await page.locator(".dialogButtonPrimary").innerText(), "保存", "confirm text");

        await page.keyboard.press("Escape");
        same(await dialog(page).isVisible(), true, "Escape leaves the dialog open");
        await field(page).fill("");
        same(await page.locator(".dialogButtonPrimary").isDisabled(), true, "保存 disabled for a blank name");
        await field(page).fill("   ");
        same(await page.locator(".dialogButtonPrimary").isDisabled(), true, "保存 disabled for spaces");
        await field(page).press("Enter");
        same(
          [await dialog(page).isVisible(), await page.locator(".presetRow").count()],
          [true, 0],
          "Enter on a blank name saves nothing",
        );

        await field(page).fill("  晚安  ");
        await field(page).press("Enter");
        await until(page, "the dialog closed", () => document.querySelector(".dialogOverlay") === null);
        same(await rowNames(page), ["晚安"], "saved trimmed");
        same(await page.locator(".presetMeta").allInnerTexts(), ["1 个声音"], "meta");
        same(await page.locator(".presetLoad").getAttribute("title"), "加载预设", "load tooltip");
        const del = page.locator(".presetDelete");
        same(
          [await del.getAttribute("title"), await del.getAttribute("aria-label")],
          ["删除预设", "删除预设 晚安"],
          "delete tooltip and label",
        );
        same(await del.locator("svg path").getAttribute("d"), "M18 6L6 18M6 6l12 12", "cross icon");
        await page.waitForTimeout(700);
        same(
          (await storedPresets(page)).map((p) => [p.name, p.tracks]),
          [["晚安", [{ soundId: "noise_pink", volume: 0.3499999940395355 }]]],
          "stored preset (the engine's single-precision level)",
        );
        await page.close();
        return "ok";
      },
    },
    {
      name: "presets: cancel and backdrop close; a click inside stays; reopening shows a fresh default name",
      async run(context) {
        const page = await pageWith(context, url, null);
        await addSound(page, "噪声", "白噪声");
        await sectionSave(page).click();
        await field(page).fill("草稿");
        await page.getByRole("button", { name: "取消" }).click();
        same(await page.locator(".dialogOverlay").count(), 0, "取消 closes");
        await sectionSave(page).click();
        check((await field(page).inputValue()).startsWith("预设 "), "a fresh default name after 取消");
        await page.locator(".dialogTitle").click();
        same(await dialog(page).isVisible(), true, "a click inside the panel keeps it open");
        await page.locator(".dialogOverlay").click({ position: { x: 4, y: 4 } });
        same(await page.locator(".dialogOverlay").count(), 0, "the backdrop closes");
        same(await page.locator(".presetRow").count(), 0, "nothing saved");
        await page.close();
        return "ok";
      },
    },
    {
      name: "presets: rows newest first; a load moves its row up, replaces the mix and plays; the stored order stays; delete",
      async run(context) {
        const page = await pageWith(context, url, null);
        await addSound(page, "噪声", "粉噪声");
        await saveAs(page, "A");
        await page.locator(".clearButton").click();
        await addSound(page, "噪声", "棕噪声");
        await addSound(page, "噪声", "白噪声");
        await saveAs(page, "B");
        same(await rowNames(page), ["B", "A"], "rows after two saves");
        same(await page.locator(".presetMeta").allInnerTexts(), ["2 个声音", "1 个声音"], "meta");

        await page.locator(".playButton").click();
        await until(page, "paused", () => document.querySelector(".playButton")?.textContent === "播放");
        await page.locator(".presetLoad", { hasText: "A" }).click();
        await until(
          page,
          "A's mix",
          () => [...document.querySelectorAll(".mixerTrackName")].map((e) => e.textContent).join() === "粉噪声",
        );
        await until(page, "playing", () => document.querySelector(".playButton")?.textContent === "暂停");
        same(await rowNames(page), ["A", "B"], "rows after loading A");
        await page.waitForTimeout(700);
        same(
          (await storedPresets(page)).map((p) => p.name),
          ["B", "A"],
          "stored order",
        );

        await page.getByRole("button", { name: "删除预设 A" }).click();
        same(await rowNames(page), ["B"], "rows after deleting A");
        await page.locator(".clearButton").click();
        same(await sectionSave(page).isDisabled(), true, "保存 disabled again");
        await page.locator(".presetLoad", { hasText: "B" }).click();
        await until(page, "B loaded into the empty mix", () => document.querySelectorAll(".mixerTrack").length === 2);
        await page.getByRole("button", { name: "删除预设 B" }).click();
        // The row stays as its undo line while the pointer or the focus is on it, and for 8 s after.
        check((await page.locator(".undoText").allInnerTexts()).includes("已删除「B」"), "the undo line in B's place");
        await page.mouse.click(1, 1);
        same(await page.locator(".presetEmpty").innerText(), "暂无预设", "empty note once the undo line has gone");
        await page.close();
        return "ok";
      },
    },
    {
      name: "presets: stored rows by updatedAt, unknown sounds counted, a long name cut in its row and whole in the label; axe",
      async run(context) {
        const long = "很长的名字".repeat(12);
        const page = await pageWith(context, url, {
          version: 1,
          globalVolume: 0.6,
          mix: [],
          presets: [
            preset("p3", "旧的", [{ soundId: "noise_pink", volume: 0.3 }], 100),
            preset("p2", long, [{ soundId: "noise_pink", volume: 0.3 }], 300),
            preset(
              "p1",
              "缺声音",
              [
                { soundId: "noise_brown", volume: 0.3 },
                { soundId: "retired_sound", volume: 0.5 },
              ],
              200,
            ),
          ],
        });
        same(await rowNames(page), [long, "缺声音", "旧的"], "rows by updatedAt");
        same(
          await page.locator(".presetMeta").allInnerTexts(),
          ["1 个声音", "2 个声音", "1 个声音"],
          "meta counts unknown sounds",
        );
        const cut = await page
          .locator(".presetName")
          .first()
          .evaluate((el) => [el.scrollWidth > el.clientWidth, getComputedStyle(el).textOverflow]);
        same(cut, [true, "ellipsis"], "long name cut with an ellipsis");
        same(
          await page.locator(".presetDelete").first().getAttribute("aria-label"),
          `删除预设 ${long}`,
          "whole name in the label",
        );

        await page.locator(".presetLoad", { hasText: "缺声音" }).click();
        await until(page, "one track", () => document.querySelectorAll(".mixerTrack").length === 1);
        same(await page.locator(".presetMeta").nth(0).innerText(), "2 个声音", "the loaded preset still counts 2");
        await page.locator(".mixerSectionAction", { hasText: "保存" }).click();
        await dialog(page).waitFor();
        same(await axeViolations(page), [], "axe violations with rows and the dialog open");
        await page.close();
        return "ok";
      },
    },
  ];
}
