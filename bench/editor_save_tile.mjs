// From the editor's save to the library's tile showing the saved picture, in Debian's
// Chromium against quorbit-desktop (no display): a picture is imported, opened in the
// editor, covered with Hide and saved with Ctrl+S; the time runs from "Saved to your
// library." on the editor's page to the library page's tile drawing the cover (the
// change event, the library's query, the new thumbnail's load and decode). The target is
// a second; on a busy machine most of the time is waiting for a core, so say the load
// when quoting a figure. Run after the build: node bench/editor_save_tile.mjs
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { commandsOf, coverInEditor, desktopEnv, launchBrowser, png, startDesktop, waitFor } from "../tests/e2e/helpers.mjs";

const ROUNDS = 5;
// The cover's place in picture pixels; the picture is 780 × 600, the thumbnail's aspect.
const box = { x: 40, y: 300, w: 400, h: 60 };

const home = mkdtempSync(path.join(tmpdir(), "quorbit-bench-save-tile-"));
const app = startDesktop(desktopEnv({ HOME: home }));
const browser = await launchBrowser();
const times = [];
try {
  const library = await app.address;
  const call = commandsOf(app);
  const libraryPage = await browser.context.newPage();
  await libraryPage.goto(library);
  const covered = ([tileId, b]) => {
    const img = document.querySelector(`.tm-lib-tile[data-id="${tileId}"] img`);
    if (!img || !img.complete || img.naturalWidth !== 624) return false;
    const canvas = document.createElement("canvas");
    canvas.width = 624;
    canvas.height = 480;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const [r, g, bl] = ctx.getImageData(Math.round((b.x + b.w / 2) * 0.8), Math.round((b.y + b.h / 2) * 0.8), 1, 1).data;
    return r < 48 && g < 48 && bl < 48;
  };
  for (let round = 0; round < ROUNDS; ++round) {
    const file = path.join(home, `picture-${round}.png`);
    writeFileSync(file, png(780, 600, (x, y) => [200 + round * 10, (x + y) & 255, 220]));
    const before = (await call("library_query", { query: { text: "", sort: "newest", tags: [], in_trash: false, limit: 10 } }, "library")).items.length;
    await call("library_import_images", { request: { job_id: randomUUID(), paths: [file], destination: { kind: "unfiled" } } }, "library");
    let id;
    await waitFor(async () => {
      const items = (await call("library_query", { query: { text: "", sort: "newest", tags: [], in_trash: false, limit: 10 } }, "library")).items;
      id = items[0]?.id;
      return items.length > before;
    }, "the imported picture");
    await libraryPage.waitForSelector(`.tm-lib-tile[data-id="${id}"] img`);

    const editor = await coverInEditor(browser, app, call, id, box);
    await editor.keyboard.press("Control+s");
    await editor.waitForSelector("text=Saved to your library.");
    const saved = performance.now();
    await libraryPage.waitForFunction(covered, [id, box], { polling: 10 });
    times.push(performance.now() - saved);
    // The next picture gets an editor window of its own.
    await call("close_editor", {}, "editor");
    await editor.close();
  }
} finally {
  await browser.close();
  await app.stop();
  rmSync(home, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
console.log(`save to tile (${ROUNDS} saves): median ${times[Math.floor(ROUNDS / 2)].toFixed(0)} ms, slowest ${times[ROUNDS - 1].toFixed(0)} ms (target 1000 ms)`);
