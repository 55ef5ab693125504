// The library window's page in Debian's Chromium against quorbit-desktop (no display)
// over a library of 100,000 items: keystroke to the first page of results painted (the
// page's "library-keystroke" measures: from the text change to the frame after the
// results are in place), and frame times while scrolling through 10,000 loaded items.
//
// The library is made once by quorbit-e2e-add-items through the store and kept in
// $XDG_CACHE_HOME/quorbit-bench (or ~/.cache/quorbit-bench). The store syncs every item
// to disk, which for 100,000 items takes more than an hour; a fixture that is made again
// if lost needs none of that, so the tool runs under eatmydata (about three and a half
// minutes on six busy cores). Run after the build: node bench/library_page.mjs
//
// The keystroke's time is the query's trip (the back end answers in 10–20 ms when quiet) and the
// one frame that puts the new tiles in place; on a busy machine most of the rest is waiting
// for a core, so say the load when quoting a figure.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import path from "node:path";
import { build, desktopEnv, launchBrowser, png, startDesktop, waitFor } from "../tests/e2e/helpers.mjs";

const ITEMS = 100_000;
const cache = path.join(process.env.XDG_CACHE_HOME ?? path.join(homedir(), ".cache"), "quorbit-bench", `library-${ITEMS}`);
const env = desktopEnv({ HOME: cache, XDG_DATA_HOME: path.join(cache, "data") });
const libraryFolder = path.join(cache, "data", "quorbit", "Library");
const made = path.join(cache, "made");

if (!existsSync(made)) {
  // A library left half made by an interrupted run is made again from nothing.
  rmSync(cache, { recursive: true, force: true });
  mkdirSync(cache, { recursive: true });
  console.log(`making a library of ${ITEMS} items in ${cache} (once)…`);
  const first = startDesktop(env);
  await first.address;
  await waitFor(() => existsSync(path.join(libraryFolder, "library.json")), "the library to be created");
  await first.stop();
  const picture = path.join(cache, "picture.png");
  writeFileSync(picture, png(320, 200, (x, y) => [(x * 3) & 255, (y * 5) & 255, 160]));
  const added = spawnSync("eatmydata", [path.join(build, "desktop/quorbit-e2e-add-items"), libraryFolder, String(ITEMS), picture], { stdio: "inherit" });
  if (added.status !== 0) throw new Error("could not make the library");
  writeFileSync(made, "");
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];
const app = startDesktop(env);
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(await app.address);
  await page.waitForSelector(".tm-lib-tile");
  await page.waitForSelector(`text=${ITEMS.toLocaleString("en-US")} items`);

  // Keystrokes: words typed a character at a time, 120 ms apart (a quick typist), each
  // word then cleared.
  const words = ["invoice 7", "item 4242", "invoice 99", "item 1", "text of item 5", "invoice 100"];
  await page.evaluate(() => performance.clearMeasures("library-keystroke"));
  await page.focus("input[type=search]");
  for (const word of words) {
    await page.keyboard.type(word, { delay: 120 });
    await page.waitForTimeout(300);
    await page.fill("input[type=search]", "");
    await page.waitForTimeout(300);
  }
  const keystrokes = await page.evaluate(() => performance.getEntriesByName("library-keystroke").map((m) => m.duration));

  // Scrolling: 10,000 items loaded, then the grid scrolled in steps of 120 px, one per
  // frame, recording the time between frames.
  await page.evaluate(async () => {
    const grid = document.querySelector(".tm-lib-grid");
    for (let i = 0; i < 400 && document.querySelectorAll(".tm-lib-tile").length > 0; i++) {
      grid.scrollTop = grid.scrollHeight;
      await new Promise((r) => setTimeout(r, 60));
      if (grid.scrollHeight > 180 * 10_000 / 7) break;
    }
  });
  const frames = await page.evaluate(async () => {
    const grid = document.querySelector(".tm-lib-grid");
    grid.scrollTop = 0;
    const gaps = [];
    let last = performance.now();
    for (let i = 0; i < 600; i++) {
      grid.scrollTop += 120;
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      gaps.push(now - last);
      last = now;
    }
    return { gaps, loaded: document.querySelector(".tm-lib-grid-content").style.height, tiles: document.querySelectorAll(".tm-lib-tile").length };
  });

  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`keystroke to first page painted: ${keystrokes.length} samples, p50 ${ms(percentile(keystrokes, 50))}, p95 ${ms(percentile(keystrokes, 95))} (goal: p95 ≤ 50 ms)`);
  console.log(
    `scrolling (content ${frames.loaded}, ${frames.tiles} tiles drawn): frame gap p50 ${ms(percentile(frames.gaps, 50))}, p95 ${ms(percentile(frames.gaps, 95))}, longest ${ms(Math.max(...frames.gaps))}`,
  );
} finally {
  await browser.close();
  await app.stop();
}
