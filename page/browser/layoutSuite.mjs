// The built page as the host shows it (a fake host behind the page's own
// bridge): at window sizes from the smallest to 1920 × 1080, with 0 to 30
// presets and 0 to 20 tracks, every control is on screen or reachable by
// scrolling its own container, and keyboard focus stays visible and inside
// an open dialog.

import { axeViolations, check, same, until } from "./checks.mjs";

// 360 × 480 is the window's smallest size.
const SIZES = [
  [360, 480],
  [420, 700],
  [720, 600],
  [800, 600],
  [1400, 900],
  [1920, 1080],
];
const PRESET_COUNTS = [0, 2, 30];
const TRACK_COUNTS = [0, 3, 20];
const NOISES_AND_TONES = ["noise_white", "noise_pink", "noise_brown", "tone_432", "tone_528"];

/**
 * Runs before the page's scripts: the host's transport, answering the store
 * with the record and "sounds_status" with the state in the address's hash.
 */
export function fakeHostScript() {
  const wanted = JSON.parse(decodeURIComponent(location.hash.slice(1) || "{}"));
  if (!wanted.record) return;
  window.__SONAVEL_IPC__ = {
    async invoke(cmd) {
      switch (cmd) {
        case "store.load":
          return 1;
        case "store.get":
          return [wanted.record, true];
        case "sounds_status":
          return { installed: wanted.installed === true, sounds_dir: "/sounds" };
        case "install_sounds":
          // Ends when a test says so; otherwise never.
          return new Promise((resolve) => (window.__finishInstall = resolve));
        default:
          return null;
      }
    },
    setEventSink() {},
  };
}

export function recordWith(presets, tracks, sounds) {
  const mix = sounds.slice(0, tracks).map((soundId, i) => ({ trackId: `t${i}`, soundId, volume: 0.25 }));
  const list = Array.from({ length: presets }, (_, i) => ({
    id: `p${i}`,
    name: `预设 ${i + 1}`,
    tracks: [{ soundId: "noise_pink", volume: 0.3 }],
    createdAt: i,
    updatedAt: i,
  }));
  return { version: 1, globalVolume: 0.6, presets: list, mix };
}

export async function showState(page, url, state, { still = false } = {}) {
  await page.goto(`${url}#${encodeURIComponent(JSON.stringify(state))}`);
  await page.reload();
  await page.locator(".mainLayout").waitFor();
  await until(
    page,
    "the stored mix",
    (n) => document.querySelectorAll(".mixerTrack").length === n,
    state.record.mix.length,
  );
  if (!state.installed) await page.locator(".assetsBanner").waitFor();
  // Sizes, not animations: a resize must show its final layout at once.
  if (still)
    await page.addStyleTag({
      content: "*, *::before, *::after { transition: none !important; animation: none !important; }",
    });
}

/**
 * Inside the page: every control must be reachable. Focusing it (as the Tab
 * key does) must bring it fully into the window and into every box that clips
 * it; a box that clips must scroll (the wheel moves it) when its content is
 * larger. Returns the faults as texts.
 */
function reachabilityFaults() {
  const faults = [];
  const describe = (el) =>
    `${el.tagName.toLowerCase()}.${[...el.classList].join(".")}${el.getAttribute("aria-label") ? `[${el.getAttribute("aria-label")}]` : ""}`;
  const clips = (el) => {
    const style = getComputedStyle(el);
    return style.overflowX !== "visible" || style.overflowY !== "visible";
  };
  const scrollers = [...document.querySelectorAll("*")].filter(clips);
  const saved = scrollers.map((el) => [el, el.scrollLeft, el.scrollTop]);
  for (const el of scrollers) {
    const style = getComputedStyle(el);
    const overflowing = el.scrollHeight > el.clientHeight + 1;
    const exempt = el === document.body || el === document.documentElement || el.classList.contains("visuallyHidden");
    if (overflowing && !["auto", "scroll"].includes(style.overflowY) && !exempt)
      faults.push(`${describe(el)} hides ${el.scrollHeight - el.clientHeight}px without scrolling`);
  }
  const controls = [...document.querySelectorAll("button, input, [role='button'], [tabindex]:not([tabindex='-1'])")];
  for (const el of controls) {
    // What Tab (when the control is enabled) or the wheel does: scroll every box around it just enough.
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const box = el.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) {
      faults.push(`${describe(el)} has no size`);
      continue;
    }
    const inside = (outer) =>
      box.left >= outer.left - 1.5 &&
      box.right <= outer.right + 1.5 &&
      box.top >= outer.top - 1.5 &&
      box.bottom <= outer.bottom + 1.5;
    if (!inside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) {
      faults.push(
        `${describe(el)} at ${Math.round(box.left)},${Math.round(box.top)} ${Math.round(box.width)}×${Math.round(box.height)} is outside the window`,
      );
      continue;
    }
    for (let up = el.parentElement; up; up = up.parentElement) {
      if (!clips(up) || up === document.body || up === document.documentElement) continue;
      const r = up.getBoundingClientRect();
      const clip = {
        left: r.left + up.clientLeft,
        top: r.top + up.clientTop,
        right: r.left + up.clientLeft + up.clientWidth,
        bottom: r.top + up.clientTop + up.clientHeight,
      };
      if (!inside(clip)) {
        const at = (r) => `${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`;
        faults.push(`${describe(el)} at ${at(box)} stays clipped by ${describe(up)} at ${at(clip)}`);
        break;
      }
    }
  }
  document.activeElement?.blur();
  for (const [el, left, top] of saved) {
    el.scrollLeft = left;
    el.scrollTop = top;
  }
  return faults;
}

/** Heights that must hold without scrolling anything: two track rows, two card rows. */
function minimumRows() {
  const faults = [];
  // Whether the box, scrolled to its top, shows `first` to `last` whole.
  const visible = (container, first, last) => {
    const top = container.getBoundingClientRect().top + container.clientTop - container.scrollTop;
    return (
      last.getBoundingClientRect().bottom - top <= container.clientHeight + 0.5 &&
      first.getBoundingClientRect().top >= top - 0.5
    );
  };

  const tracks = document.querySelector(".mixerTracks");
  const rows = document.querySelectorAll(".mixerTrack");
  if (rows.length >= 2 && !visible(tracks, rows[0], rows[1])) {
    const span = rows[1].getBoundingClientRect().bottom - rows[0].getBoundingClientRect().top;
    faults.push(`the track list shows ${tracks.clientHeight}px, two rows need ${Math.round(span)}px`);
  }
  const grid = document.querySelector(".soundGridContainer");
  const cards = [...document.querySelectorAll(".soundCard")];
  const secondRow = cards.find((card) => card.getBoundingClientRect().top > cards[0].getBoundingClientRect().bottom);
  if (secondRow && !visible(grid, grid.firstElementChild, secondRow)) {
    faults.push(`the sound grid shows ${grid.clientHeight}px: fewer than two rows of cards`);
  }
  // From the window's first size up, the sleep timer is in sight without scrolling anything.
  if (innerWidth > 720 && innerHeight >= 600) {
    for (const control of document.querySelectorAll(".sleepTimerControls > *")) {
      const box = control.getBoundingClientRect();
      const panel = document.querySelector(".mixerPanel").getBoundingClientRect();
      if (box.bottom > Math.min(innerHeight, panel.bottom) + 0.5)
        faults.push(`the sleep timer's ${control.className} is below the fold at ${Math.round(box.bottom)}px`);
    }
  }
  return faults;
}

export function layoutCases({ url }) {
  return [
    {
      name: "layout matrix: window sizes × 0/2/30 presets × 0/3/20 tracks, with the download prompt; every control reachable, two track rows, two card rows, the sleep timer in sight from 800 × 600; axe",
      async run(context) {
        const page = await context.newPage();
        page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
        await page.addInitScript(fakeHostScript);
        const sounds = await soundIds(page, url);
        const faults = [];
        let checked = 0;
        const states = [];
        for (const presets of PRESET_COUNTS)
          for (const tracks of TRACK_COUNTS) states.push({ presets, tracks, installed: false });
        states.push({ presets: 30, tracks: 20, installed: true });
        for (const { presets, tracks, installed } of states) {
          await page.setViewportSize({ width: 800, height: 600 });
          await showState(page, url, { record: recordWith(presets, tracks, sounds), installed }, { still: true });
          if (presets === 2 && tracks === 3) {
            for (const v of await axeViolations(page))
              faults.push(`axe at 800×600, ${presets} presets, ${tracks} tracks: ${v}`);
          }
          for (const [width, height] of SIZES) {
            await page.setViewportSize({ width, height });
            const where = `${width}×${height}, ${presets} presets, ${tracks} tracks${installed ? "" : ", prompt shown"}`;
            const found = await page.evaluate(
              ([reach, rows]) => [...new Function(`return (${reach})()`)(), ...new Function(`return (${rows})()`)()],
              [reachabilityFaults.toString(), minimumRows.toString()],
            );
            for (const f of found) faults.push(`${where}: ${f}`);
            checked++;
          }
        }
        await page.close();
        same(faults.slice(0, 12), [], `faults (${faults.length} in all)`);
        return `${checked} layouts`;
      },
    },
    {
      name: "the wheel scrolls a long preset list and a long track list inside their own boxes at 800 × 600",
      async run(context) {
        const page = await context.newPage();
        await page.addInitScript(fakeHostScript);
        const sounds = await soundIds(page, url);
        await page.setViewportSize({ width: 800, height: 600 });
        await showState(page, url, { record: recordWith(30, 20, sounds), installed: true });
        const moved = [];
        for (const selector of [".presetList", ".mixerTracks"]) {
          const box = await page.locator(selector).boundingBox();
          await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 30));
          await page.mouse.wheel(0, 200);
          await until(
            page,
            `${selector} scrolled by the wheel`,
            (s) => document.querySelector(s).scrollTop > 0,
            selector,
          );
          moved.push(await page.locator(selector).evaluate((el) => el.scrollTop));
        }
        await page.close();
        return `scrolled ${moved.join(" and ")} px`;
      },
    },
    {
      name: "save dialog holds the focus: in on open, Tab and Shift+Tab go round inside, back to 保存 on close",
      async run(context) {
        const page = await context.newPage();
        await page.addInitScript(fakeHostScript);
        const sounds = await soundIds(page, url);
        await page.setViewportSize({ width: 800, height: 600 });
        await showState(page, url, { record: recordWith(2, 3, sounds), installed: true });
        const save = page.locator(".mixerSectionAction");
        const inDialog = () =>
          page.evaluate(() => document.querySelector(".dialogOverlay")?.contains(document.activeElement) === true);
        const focused = () => page.evaluate(() => document.activeElement?.className ?? "");

        await save.focus();
        await page.keyboard.press("Enter");
        await page.locator(".dialogOverlay").waitFor();
        same(await focused(), "dialogInput", "focus on open");
        const forward = [];
        for (let i = 0; i < 4; i++) {
          await page.keyboard.press("Tab");
          check(await inDialog(), `Tab ${i + 1} left the dialog for ${await focused()}`);
          forward.push(await focused());
        }
        same(
          forward,
          ["dialogButton", "dialogButtonPrimary", "dialogInput", "dialogButton"],
          "Tab order round the dialog",
        );
        const backward = [];
        for (let i = 0; i < 4; i++) {
          await page.keyboard.press("Shift+Tab");
          check(await inDialog(), `Shift+Tab ${i + 1} left the dialog for ${await focused()}`);
          backward.push(await focused());
        }
        same(
          backward,
          ["dialogInput", "dialogButtonPrimary", "dialogButton", "dialogInput"],
          "Shift+Tab order round the dialog",
        );
        // Focus sent behind the backdrop (a script, an assistive tool) comes back.
        await page
          .locator(".sleepTimerButton")
          .first()
          .evaluate((el) => el.focus());
        check(await inDialog(), `focus stayed behind the backdrop on ${await focused()}`);
        await page.keyboard.press("Escape");
        same(await page.locator(".dialogOverlay").count(), 1, "Escape leaves it open");

        await page.getByRole("button", { name: "取消" }).press("Enter");
        same(await page.locator(".dialogOverlay").count(), 0, "closed by 取消");
        same(await focused(), "mixerSectionAction", "focus back on 保存 after 取消");
        await page.keyboard.press("Enter");
        await page.locator(".dialogInput").press("Enter");
        await until(page, "saved and closed", () => document.querySelector(".dialogOverlay") === null);
        same(await focused(), "mixerSectionAction", "focus back on 保存 after saving");
        same(
          await page.evaluate(() => document.querySelector(".sleepTimerStatus").textContent),
          "未开启",
          "no timer started behind the dialog",
        );
        await page.close();
        return "ok";
      },
    },
    {
      name: "a keyboard focus ring on every control, playing, selected or not, unclipped and unlike the selected border",
      async run(context) {
        const page = await context.newPage();
        await page.addInitScript(fakeHostScript);
        const sounds = await soundIds(page, url);
        const seen = new Set();
        const faults = [];
        for (const [width, height] of [
          [800, 600],
          [420, 700],
        ]) {
          await page.setViewportSize({ width, height });
          await showState(page, url, { record: recordWith(2, 3, sounds), installed: false });
          await page.getByRole("tab", { name: "噪声" }).click();
          // One card selected and playing, one selected while paused is shown by the other width.
          await page.locator(".playButton").click();
          if (width !== 800) await page.locator(".playButton").click();
          await page.locator("body").click({ position: { x: 1, y: 1 } });
          for (let i = 0; i < 140; i++) {
            await page.keyboard.press("Tab");
            const ring = await page.evaluate(ringOfFocused);
            if (!ring) continue;
            seen.add(ring.what.replace(/ ".*/, ""));
            if (ring.fault) faults.push(`${width}×${height} ${ring.what}: ${ring.fault}`);
          }
        }
        await page.close();
        same(faults.slice(0, 10), [], `faults (${faults.length})`);
        for (const kind of [
          "soundCardActive",
          "soundCardPlaying",
          "categoryButtonActive",
          "volumeSlider",
          "presetDelete",
          "sleepTimerInput",
          "assetsBannerButton",
        ])
          check(
            [...seen].some((s) => s.includes(kind)),
            `the Tab walk never reached .${kind}: ${[...seen].join(", ")}`,
          );
        return `${seen.size} kinds of control`;
      },
    },
  ];
}

// Noises and tones play without the pack; recordings fill the longer mixes.
export const soundIds = async () => [...NOISES_AND_TONES, ...RECORDED];

const RECORDED = [
  "nature_river",
  "nature_waves",
  "nature_fireplace",
  "nature_wind",
  "nature_howling_wind",
  "nature_wind_in_trees",
  "nature_droplets",
  "nature_jungle",
  "nature_waterfall",
  "nature_rain_light",
  "nature_rain_heavy",
  "nature_thunder",
  "rain_on_window",
  "rain_on_car_roof",
  "rain_on_tent",
];

/** Inside the page: the focused element's ring, and what is wrong with it. */
function ringOfFocused() {
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const what = `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${(el.getAttribute("aria-label") ?? el.textContent ?? "").trim().slice(0, 12)}"`;
  if (!el.matches(":focus-visible")) return { what, fault: "not :focus-visible after Tab" };
  const style = getComputedStyle(el);
  const width = Number.parseFloat(style.outlineWidth);
  if (style.outlineStyle === "none" || width < 2)
    return { what, fault: `outline ${style.outlineStyle} ${style.outlineWidth}` };
  const color = style.outlineColor;
  const teal = ["rgb(45, 212, 191)", "rgb(94, 234, 212)"];
  if (teal.includes(color) || color === style.borderTopColor)
    return { what, fault: `ring colour ${color} like the selected border` };
  const grow = width + Number.parseFloat(style.outlineOffset);
  const r = el.getBoundingClientRect();
  const ring = { left: r.left - grow, top: r.top - grow, right: r.right + grow, bottom: r.bottom + grow };
  for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
    const s = getComputedStyle(up);
    if (s.overflowX === "visible" && s.overflowY === "visible") continue;
    const b = up.getBoundingClientRect();
    const clip = {
      left: b.left + up.clientLeft,
      top: b.top + up.clientTop,
      right: b.left + up.clientLeft + up.clientWidth,
      bottom: b.top + up.clientTop + up.clientHeight,
    };
    if (
      ring.left < clip.left - 0.5 ||
      ring.top < clip.top - 0.5 ||
      ring.right > clip.right + 0.5 ||
      ring.bottom > clip.bottom + 0.5
    ) {
      return { what, fault: `ring clipped by .${[...up.classList].join(".")}` };
    }
  }
  return { what, fault: null };
}
