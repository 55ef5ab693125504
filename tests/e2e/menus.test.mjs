// The popup menus of the library and editor pages in Chromium, served by quorbit-desktop
// without a display: each closes on Escape, on a click outside it and when another menu
// opens, and none stays open once a dialog dims the page.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { build, desktopEnv, launchBrowser, png, startDesktop, waitFor } from "./helpers.mjs";

// The menus shown now, each by its own name, its button's name, or "item" for the
// library's item menu.
const openMenus = (page) =>
  page.$$eval("[role=menu]", (menus) =>
    menus.map((m) => {
      if (m.getAttribute("aria-label")) return m.getAttribute("aria-label");
      if (m.classList.contains("tm-lib-context-menu")) return "item";
      const button = m.parentElement.querySelector(":scope > [aria-haspopup]");
      return button?.getAttribute("aria-label") || button?.textContent.trim();
    }),
  );

// Opens a menu, closes it one way, and checks that no menu remains.
async function closesOn(page, open, close, what) {
  await open();
  await page.waitForSelector("[role=menu]");
  await close();
  await page.waitForFunction(() => !document.querySelector("[role=menu]"), null, { timeout: 5000 }).catch(() => {});
  assert.deepEqual(await openMenus(page), [], what);
}

describe("popup menus", () => {
  let home, app, browser, library, editor;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-menus-"));
    const env = desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data") });
    const folder = path.join(home, "data", "quorbit", "Library");
    const first = startDesktop(env);
    await first.address;
    await waitFor(() => existsSync(path.join(folder, "library.json")), "the library to be created");
    assert.equal(await first.stop(), 0);
    const picture = path.join(home, "picture.png");
    writeFileSync(picture, png(32, 24, () => [200, 80, 40, 255]));
    const added = spawnSync(path.join(build, "desktop/quorbit-e2e-add-items"), [folder, "3", picture]);
    assert.equal(added.status, 0, String(added.stderr));
    app = startDesktop(env);
    const address = await app.address;
    library = address;
    // Without the key: the editor page runs as in a plain browser, its menus all the same.
    editor = address.replace("surface=library", "surface=editor").replace(/#.*$/, "");
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("library: the … menu, Import and the item menu", async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1180, height: 800 });
    await page.goto(library);
    await page.waitForSelector(".tm-lib-tile");
    const menus = {
      more: () => page.click("button[aria-label='Library menu']"),
      import: () => page.click(".tm-lib-more button:has-text('Import')"),
      item: () => page.click(".tm-lib-tile >> nth=0", { button: "right" }),
    };
    for (const [name, open] of Object.entries(menus)) {
      await closesOn(page, open, () => page.keyboard.press("Escape"), `${name}: Escape`);
      // Escape went to the menu alone: the selection the item menu made stays.
      if (name === "item") assert.equal(await page.locator(".tm-lib-tile[aria-selected=true]").count(), 1);
      await closesOn(page, open, () => page.mouse.click(700, 500), `${name}: a click outside`);
    }
    await menus.more();
    await menus.import();
    assert.deepEqual(await openMenus(page), ["Import"]);
    await menus.item();
    assert.deepEqual(await openMenus(page), ["item"]);
    await menus.more();
    assert.deepEqual(await openMenus(page), ["Library menu"]);

    // A dialog opened from the keyboard while the menu is open: the menu is gone.
    await page.keyboard.press("Escape");
    await page.click(".tm-lib-tile >> nth=0");
    await menus.more();
    await page.locator(".tm-lib-grid").focus();
    await page.keyboard.press("Delete");
    await page.waitForSelector(".tm-dialog-backdrop");
    assert.deepEqual(await openMenus(page), []);
    await page.click(".tm-dialog button:has-text('Cancel')");
    await page.close();
  });

  it("editor: Share and More actions", async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.goto(editor);
    await page.waitForSelector("text=Open Image…");
    const share = () => page.click("button[aria-haspopup=menu]:has-text('Share')");
    const more = () => page.click("button[aria-haspopup=menu]:has-text('More actions')");
    for (const [name, open] of [["Share", share], ["More actions", more]]) {
      await closesOn(page, open, () => page.keyboard.press("Escape"), `${name}: Escape`);
      await closesOn(page, open, () => page.mouse.click(550, 600), `${name}: a click outside`);
    }
    await share();
    await more();
    assert.deepEqual(await openMenus(page), ["More actions"]);
    // Each menu opens inside the window.
    const list = await page.locator("[role=menu]").boundingBox();
    assert.ok(list.x >= 0 && list.x + list.width <= 1100, JSON.stringify(list));
    await share();
    assert.deepEqual(await openMenus(page), ["Share"]);
    await page.close();
  });
});
