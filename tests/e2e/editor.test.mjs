// The annotation editor page as quorbit-desktop serves it, in Chromium: tools, selection,
// keys, history, crop and the exported PNG's pixels (read back through ImageMagick's
// libpng). The page is opened without the shell's key, as a plain browser opens it: the
// capture and save commands of the desktop side are exercised by the page's unit tests.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { desktopEnv, launchBrowser, png, startDesktop } from "./helpers.mjs";

// The RGBA pixels of a PNG file, decoded by ImageMagick.
function pixels(file) {
  const [w, h] = execFileSync("identify", ["-format", "%w %h", file]).toString().split(" ").map(Number);
  const data = execFileSync("convert", [file, "-depth", "8", "rgba:-"], { maxBuffer: 1 << 28 });
  return { w, h, at: (x, y) => [...data.subarray((y * w + x) * 4, (y * w + x) * 4 + 4)] };
}

// Ctrl+Shift+S opens the export dialog; its Export button downloads the picture (the
// dialog's type is chosen first when given).
async function exportDownload(page, type) {
  await page.keyboard.press("Control+Shift+s");
  if (type) await page.click(`.tm-dialog [role=radio]:has-text('${type}')`);
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(".tm-dialog button:has-text('Export')")]);
  return download;
}

describe("the editor page in Chromium", () => {
  let browser;
  let app;
  let address;
  let home;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-editor-"));
    app = startDesktop(desktopEnv({ HOME: home }));
    // Without the key: the page runs as in a plain browser.
    address = (await app.address).replace("surface=library", "surface=editor").replace(/#.*$/, "");
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  async function openEditor(w = 1440, h = 900, pixel = () => [40, 90, 160]) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(address);
    await page.waitForSelector("text=Open Image…");
    await page.setInputFiles("main.qe-editor > section input[type=file]", {
      name: "shot.png",
      mimeType: "image/png",
      buffer: png(w, h, pixel),
    });
    await page.waitForSelector("[data-testid=editor-count]");
    const box = await page.locator("[data-testid=editor-overlay]").boundingBox();
    const scale = await page.evaluate(() => {
      const canvas = document.querySelector("[data-testid=editor-overlay]");
      return canvas.clientWidth;
    });
    // The picture is centred at Fit with a 16-pixel inset: image → screen.
    const s = Math.min((box.width - 32) / w, (box.height - 32) / h);
    const ox = box.x + (box.width - w * s) / 2;
    const oy = box.y + (box.height - h * s) / 2;
    const at = (x, y) => [ox + x * s, oy + y * s];
    const drag = async (x0, y0, x1, y1) => {
      await page.mouse.move(...at(x0, y0));
      await page.mouse.down();
      await page.mouse.move(...at(x1, y1), { steps: 6 });
      await page.mouse.up();
    };
    const click = async (x, y) => page.mouse.click(...at(x, y));
    const count = () => page.textContent("[data-testid=editor-count]");
    const list = () => page.$$eval(".qe-a11y-list li button:first-child", (b) => b.map((x) => x.textContent));
    const selected = () => page.$eval(".qe-a11y-list", (l) => l.querySelector('[aria-current="true"]')?.textContent ?? null);
    assert.ok(scale > 0);
    return { page, at, drag, click, count, list, selected, errors };
  }

  it("queues a typed instruction; outside the desktop it fails with its sentence, and Ctrl+R retries it", async () => {
    const { page, errors } = await openEditor(400, 300);
    await page.fill("[data-testid=instruction]", "box the title");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-testid=assistant-status][role=alert]");
    assert.equal(await page.textContent("[data-testid=assistant-status]"), "Open Quorbit desktop to use a thinking model for AI edits.");
    assert.equal(await page.inputValue("[data-testid=instruction]"), "");
    // Typing in the field draws nothing: the tool keys stay with the field.
    await page.fill("[data-testid=instruction]", "rob");
    assert.equal(await page.textContent("[data-testid=editor-count]"), "0 annotations · 400 × 300");
    await page.fill("[data-testid=instruction]", "");
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => document.querySelector("[data-testid=assistant-status]")?.getAttribute("role") === "alert");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("makes each tool's kind and counts them", async () => {
    const { page, drag, click, count, list, errors } = await openEditor();
    const kinds = [];
    for (const [key, words] of [
      ["r", "red box"],
      ["o", "red ellipse"],
      ["h", "yellow highlight"],
      ["x", "black redact"],
      ["b", "red pixelate"],
      ["a", "red arrow"],
      ["d", "red freehand"],
    ]) {
      await page.keyboard.press(key);
      await drag(100 + kinds.length * 150, 100, 200 + kinds.length * 150, 220);
      kinds.push(words);
      assert.ok((await list()).at(-1).startsWith(`Select ${words}`), (await list()).at(-1));
    }
    await page.keyboard.press("n");
    await click(300, 500);
    assert.match((await list()).at(-1), /^Select red number marker, “1”/);
    await page.keyboard.press("t");
    await click(600, 600);
    await page.waitForSelector("textarea.qe-text-editor");
    await page.keyboard.type("Look here");
    await page.keyboard.press("Enter");
    assert.match((await list()).at(-1), /^Select red text label, “Look here”/);
    // Ctrl+S in the field commits the label and saves (outside the shell: the export dialog).
    await page.keyboard.press("t");
    await click(600, 700);
    await page.waitForSelector("textarea.qe-text-editor");
    await page.keyboard.type("Saved too");
    await page.keyboard.press("Control+s");
    await page.waitForSelector(".tm-dialog");
    assert.match((await list()).at(-1), /^Select red text label, “Saved too”/);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".tm-dialog", { state: "detached" });
    assert.equal(await count(), "10 annotations · 1440 × 900");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("selects overlapping annotations in turn; ten nudges undo in one step; 41 edits give 40 undos", async () => {
    const { page, drag, click, count, list, selected } = await openEditor();
    await page.keyboard.press("r");
    await drag(100, 100, 700, 600);
    await page.keyboard.press("r");
    await drag(200, 200, 600, 500);
    assert.equal(await count(), "2 annotations · 1440 × 900");
    const [outer, inner] = await list();
    const picks = [];
    for (let i = 0; i < 3; i++) {
      await click(400, 350);
      picks.push(await selected());
    }
    assert.deepEqual(picks, [outer, inner, outer]);

    const before = await list();
    for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowRight");
    assert.notDeepEqual(await list(), before);
    await page.keyboard.press("Control+z");
    assert.deepEqual(await list(), before);

    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    assert.equal(await count(), "0 annotations · 1440 × 900");
    await page.keyboard.press("n");
    for (let i = 0; i < 41; i++) await click(50 + i * 30, 800);
    assert.equal(await count(), "41 annotations · 1440 × 900");
    for (let i = 0; i < 41; i++) await page.keyboard.press("Control+z");
    assert.equal(await count(), "1 annotation · 1440 × 900");
    assert.ok(await page.isDisabled("button:has-text('Undo')"));
    await page.close();
  });

  it("gives a custom colour from the inspector's hex field, named by its nearest preset, in one undo step", async () => {
    const { page, drag, list } = await openEditor();
    await page.keyboard.press("r");
    await drag(100, 100, 500, 400);
    await page.waitForSelector("[aria-label='Annotation appearance']");
    await page.fill("input[aria-label='Stroke hex']", "00ff00");
    await page.keyboard.press("Enter");
    assert.match((await list())[0], /^Select green box/);
    const custom = await page.evaluate(() => window.__quorbitEditor.state.document.annotations[0].custom_color);
    assert.deepEqual(custom, { red: 0, green: 1, blue: 0, alpha: 1 });
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Control+z");
    assert.match((await list())[0], /^Select red box/);
    await page.close();
  });

  it("moves the crop box's edges by its handles, keeping 2 pixels", async () => {
    const { page } = await openEditor();
    await page.click("button:has-text('Crop')");
    // The crop bar takes a row: the picture is placed again below it.
    const box = await page.locator("[data-testid=editor-overlay]").boundingBox();
    const s = Math.min((box.width - 32) / 1440, (box.height - 32) / 900);
    const at = (x, y) => [box.x + (box.width - 1440 * s) / 2 + x * s, box.y + (box.height - 900 * s) / 2 + y * s];
    const width = () => page.inputValue(".qe-cropbar input >> nth=0");
    const height = () => page.inputValue(".qe-cropbar input >> nth=1");
    assert.deepEqual([await width(), await height()], ["1440", "900"]);
    // The right edge's handle, pulled left to x = 1000; the bottom one past the top edge.
    await page.mouse.move(...at(1440, 450));
    await page.mouse.down();
    await page.mouse.move(...at(1000, 450), { steps: 5 });
    await page.mouse.up();
    await page.mouse.move(...at(500, 900));
    await page.mouse.down();
    await page.mouse.move(...at(500, -50), { steps: 5 });
    await page.mouse.up();
    const w = Number(await width());
    assert.ok(Math.abs(w - 1000) <= 3, `${w}`);
    assert.equal(await height(), "2");
    await page.keyboard.press("Escape");
    await page.close();
  });

  it("crops to a target: whole image does nothing, the rest shifts, one undo restores", async () => {
    const { page, drag, count } = await openEditor();
    await page.keyboard.press("r");
    await drag(100, 100, 300, 300);
    await page.keyboard.press("r");
    await drag(1200, 700, 1400, 850);
    const cropTo = (rect) => page.evaluate((r) => window.__quorbitEditor.cropTo(r), rect);
    assert.equal(await cropTo({ x: 0, y: 0, width: 1440, height: 900 }), false);
    assert.equal(await cropTo({ x: 10, y: 10, width: 400, height: 1 }), false);
    assert.equal(await cropTo({ x: 50, y: 50, width: 500.5, height: 400 }), true);
    assert.equal(await count(), "1 annotation · 501 × 400");
    await page.keyboard.press("Control+z");
    assert.equal(await count(), "2 annotations · 1440 × 900");
    await page.close();
  });

  it("exports a PNG: the highlight blends at 30 %, blur blocks follow the width, a redaction covers its pixels", async () => {
    // A patch of a colour found nowhere else, under the redaction.
    const patch = [201, 13, 177];
    const { page } = await openEditor(1000, 500, (x, y) =>
      x >= 600 && x < 640 && y >= 100 && y < 140 ? patch : [(x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256],
    );
    await page.evaluate(() => {
      const store = window.__quorbitEditor;
      const doc = store.state.document;
      const base = { color: "black", stroke_width: 4 };
      store.commit({
        ...doc,
        annotations: [
          { id: "h", kind: "highlight", color: "yellow", stroke_width: 4, x: 20, y: 20, width: 100, height: 60 },
          { id: "p", kind: "pixelate", ...base, x: 200, y: 200, width: 200, height: 200 },
          {
            id: "r",
            kind: "redact",
            ...base,
            opacity: 0.3,
            custom_color: { red: 0, green: 0, blue: 0, alpha: 0.2 },
            x: 599.5,
            y: 99.5,
            width: 41,
            height: 41,
          },
        ],
      });
    });
    const download = await exportDownload(page, "PNG");
    assert.equal(download.suggestedFilename(), "Screenshot.png");
    const dir = mkdtempSync(path.join(tmpdir(), "quorbit-export-"));
    const file = path.join(dir, "out.png");
    await download.saveAs(file);
    const img = pixels(file);
    assert.equal(`${img.w} × ${img.h}`, "1000 × 500");

    // Highlight: yellow (255, 214, 10) over the picture at 30 %.
    const under = [(60 * 7) % 256, (40 * 5) % 256, (100 * 3) % 256];
    const blended = [255, 214, 10].map((c, i) => Math.round(0.3 * c + 0.7 * under[i]));
    img.at(60, 40).slice(0, 3).forEach((v, i) => assert.ok(Math.abs(v - blended[i]) <= 2, `${img.at(60, 40)} vs ${blended}`));

    // Pixelate at 1000 px wide: 5-pixel blocks, uniform inside, changing between them.
    const block = (bx, by) => img.at(200 + bx * 5, 200 + by * 5).join();
    for (let dx = 0; dx < 5; dx++) assert.equal(img.at(200 + dx, 200).join(), block(0, 0));
    assert.notEqual(block(0, 0), block(1, 0));

    // Redaction: opaque black over its whole outward-rounded rectangle (599..641, 99..141).
    for (let y = 99; y < 141; y++)
      for (let x = 599; x < 641; x++) assert.deepEqual(img.at(x, y), [0, 0, 0, 255], `${x},${y}`);
    for (let y = 0; y < img.h; y += 1)
      for (let x = 560; x < 680; x++) assert.notDeepEqual(img.at(x, y).slice(0, 3), patch, `${x},${y}`);
    rmSync(dir, { recursive: true, force: true });
    await page.close();
  });

  it("exports a JPG on white at the chosen quality, and remembers the choice", async () => {
    const { page } = await openEditor(300, 200);
    await page.keyboard.press("Control+Shift+s");
    await page.click(".tm-dialog [role=radio]:has-text('JPG')");
    await page.fill(".tm-dialog input[type=range]", "30");
    await page.waitForSelector("[data-testid=export-estimate]:has-text('About')");
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(".tm-dialog button:has-text('Export')")]);
    assert.equal(download.suggestedFilename(), "Screenshot.jpg");
    const dir = mkdtempSync(path.join(tmpdir(), "quorbit-export-"));
    const file = path.join(dir, "out.jpg");
    await download.saveAs(file);
    assert.equal(execFileSync("identify", ["-format", "%m %w×%h %Q", file]).toString(), "JPEG 300×200 30");
    rmSync(dir, { recursive: true, force: true });
    await page.keyboard.press("Control+Shift+s");
    assert.equal(await page.getAttribute(".tm-dialog [role=radio]:has-text('JPG')", "aria-checked"), "true");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".tm-dialog", { state: "detached" });
    await page.close();
  });

  it("saves a Beautify frame of 1000 × 500 at padding 12 as 1240 × 740, and 1240 × 1240 at 1:1", async () => {
    const { page, count } = await openEditor(1000, 500);
    const exported = async () => {
      const download = await exportDownload(page, "PNG");
      const dir = mkdtempSync(path.join(tmpdir(), "quorbit-export-"));
      const file = path.join(dir, "out.png");
      await download.saveAs(file);
      const { w, h } = pixels(file);
      rmSync(dir, { recursive: true, force: true });
      return `${w} × ${h}`;
    };
    await page.click("button:has-text('Beautify')");
    await page.selectOption("select[aria-label=Background]", "ocean");
    await page.click(".qe-beautify button:has-text('Apply')");
    assert.equal(await count(), "0 annotations · 1240 × 740");
    assert.equal(await exported(), "1240 × 740");
    await page.click("button:has-text('Beautify')");
    await page.selectOption(".qe-beautify label:has-text('Ratio') select", "1:1");
    await page.click(".qe-beautify button:has-text('Apply')");
    assert.equal(await exported(), "1240 × 1240");
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    assert.equal(await count(), "0 annotations · 1000 × 500");
    await page.close();
  });
});
