// A word hidden in the editor is gone everywhere, in Chromium against quorbit-desktop
// without a display (its text recognition is the real one): a picture holding a password
// is imported and read, opened in the editor from the library, the password is covered
// with Hide and saved; the library's tile shows the cover, searching the
// password finds nothing once the new picture has been read (its visible words are found
// again), and no file of the catalogue holds the password any more.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { commandsOf, coverInEditor, desktopEnv, launchBrowser, startDesktop, waitFor } from "./helpers.mjs";

const SECRET = "Tangerine-Walrus-77";

// A 780 × 600 picture (the thumbnail's own aspect, so nothing is cropped from it) with
// "Account password:" above the password, drawn by Chromium; the password's box in
// picture pixels.
async function passwordPicture(page) {
  return page.evaluate((secret) => {
    const canvas = document.createElement("canvas");
    canvas.width = 780;
    canvas.height = 600;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, 780, 600);
    ctx.fillStyle = "#000000";
    ctx.font = "bold 56px sans-serif";
    ctx.textBaseline = "top";
    ctx.fillText("Account password:", 40, 180);
    ctx.fillText(secret, 40, 300);
    const width = ctx.measureText(secret).width;
    return { dataUrl: canvas.toDataURL("image/png"), box: { x: 40, y: 300, w: Math.ceil(width), h: 60 } };
  }, SECRET);
}

describe("a word hidden in the editor", () => {
  let browser;
  let home;
  let app;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-redaction-"));
    app = startDesktop(desktopEnv({ HOME: home }));
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("leaves the tile, the search and the catalogue within moments of the save", async () => {
    const library = await app.address;
    const call = commandsOf(app);
    const found = async (text) => (await call("library_query", { query: { text, sort: "newest", tags: [], in_trash: false, limit: 10 } }, "library")).items.map((i) => i.id);

    const libraryPage = await browser.context.newPage();
    await libraryPage.goto(library);
    const { dataUrl, box } = await passwordPicture(libraryPage);
    const file = path.join(home, "login-screen.png");
    writeFileSync(file, Buffer.from(dataUrl.split(",")[1], "base64"));
    await call("library_import_images", { request: { job_id: "5b1f0f5e-2d7c-4a8e-9f3b-6c1d2e3f4a5b", paths: [file], destination: { kind: "unfiled" } } }, "library");
    // Read in the background: the password is found.
    let ids = [];
    await waitFor(async () => (ids = await found("Tangerine")).length > 0, "the imported picture's text to be recognised", 30000);
    assert.equal(ids.length, 1);
    const [id] = ids;
    await libraryPage.waitForSelector(`.tm-lib-tile[data-id="${id}"] img`);

    // Opened from the library into the editor, covered with Hide, saved.
    const editor = await coverInEditor(browser, app, call, id, box);

    // The tile's picture over the password is the cover's black (the thumbnail is the
    // picture at 0.8, a JPEG: near black at every sampled point) once the save is done.
    // How soon after the save is measured by bench/editor_save_tile.mjs.
    const covered = ([tileId, b]) => {
      const img = document.querySelector(`.tm-lib-tile[data-id="${tileId}"] img`);
      if (!img || !img.complete || img.naturalWidth !== 624) return false;
      const canvas = document.createElement("canvas");
      canvas.width = 624;
      canvas.height = 480;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      for (let y = b.y + 4; y < b.y + b.h - 4; y += 6)
        for (let x = b.x + 4; x < b.x + b.w - 4; x += 6) {
          const [r, g, bl] = ctx.getImageData(Math.round(x * 0.8), Math.round(y * 0.8), 1, 1).data;
          if (r > 48 || g > 48 || bl > 48) return false;
        }
      return true;
    };
    assert.equal(await libraryPage.evaluate(covered, [id, box]), false, "the tile showed a cover before the save");
    await editor.keyboard.press("Control+s");
    await editor.waitForSelector("text=Saved to your library.");
    await libraryPage.waitForFunction(covered, [id, box], { polling: 20 });

    // Until the new picture is read the item is found by its title only; once read, by
    // its visible words again, never by the password.
    assert.deepEqual(await found("Tangerine"), []);
    await waitFor(async () => (ids = await found("Account")).length > 0, "the saved picture to be read again", 30000);
    assert.deepEqual(ids, [id]);
    assert.deepEqual(await found("Tangerine"), []);
    assert.deepEqual(await found("Walrus"), []);
    assert.deepEqual(await found("login-screen"), [id]);

    const folder = path.join(home, ".local/share/quorbit/Library");
    for (const name of ["catalog.sqlite", "catalog.sqlite-wal"]) {
      const file = path.join(folder, name);
      if (existsSync(file)) assert.ok(!readFileSync(file, "latin1").toLowerCase().includes("tangerine"), `${name} holds the password`);
    }
  });
});
