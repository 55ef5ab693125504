// The library window's page in Chromium against quorbit-desktop without a display, over
// a library of 300 items of three kinds put in through the store: windowed paging, search
// as you type, editing, Trash, folders, maintenance, the menus and the keyboard.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { build, desktopEnv, launchBrowser, png, startDesktop, waitFor } from "./helpers.mjs";

const tiles = (page) => page.$$eval(".tm-lib-tile", (all) => all.map((t) => t.dataset.id));
const titles = (page) => page.$$eval(".tm-lib-tile .tm-lib-title", (all) => all.map((t) => t.textContent));

describe("the library window page in quorbit-desktop without a display", () => {
  let browser;
  let home;
  let app;
  let page;
  let answers;
  let libraryFolder;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-library-page-"));
    answers = path.join(home, "dialog-answers");
    const env = desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data"), QUORBIT_DIALOG_ANSWERS: answers });
    libraryFolder = path.join(home, "data", "quorbit", "Library");
    const first = startDesktop(env);
    await first.address;
    await waitFor(() => existsSync(path.join(libraryFolder, "library.json")), "the library to be created");
    assert.equal(await first.stop(), 0);
    const picture = path.join(home, "picture.png");
    writeFileSync(picture, png(64, 48, () => [40, 120, 200, 255]));
    const added = spawnSync(path.join(build, "desktop/quorbit-e2e-add-items"), [libraryFolder, "300", picture]);
    assert.equal(added.status, 0, String(added.stderr));
    const clipboard = spawnSync(path.join(build, "desktop/quorbit-e2e-add-clipboard"), [
      path.join(home, "data", "quorbit", "ClipboardHistory"),
      "--app",
      "org.gnome.TextEditor",
      "Text Editor",
      "notes for the meeting",
    ]);
    assert.equal(clipboard.status, 0, String(clipboard.stderr));

    app = startDesktop(env);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(await app.address);
    await page.waitForSelector(".tm-lib-tile");
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("pages to the end loading every item once, with a bounded number of tiles and thumbnails from the media scheme", async () => {
    assert.equal(await page.title(), "Library");
    await page.waitForSelector("text=300 items");
    const seen = new Set();
    let most = 0;
    for (let i = 0; i < 80; i++) {
      const ids = await tiles(page);
      most = Math.max(most, ids.length);
      ids.forEach((id) => seen.add(id));
      if (seen.size === 300) break;
      await page.$eval(".tm-lib-grid", (g) => (g.scrollTop += 600));
      await page.waitForTimeout(40);
    }
    assert.equal(seen.size, 300);
    assert.ok(most < 120, `at most a bounded number of tiles, saw ${most}`);
    const loaded = await page.evaluate(() => globalThis.quorbitBridge.invoke("library_query", { query: { text: "", limit: 100 } }));
    assert.equal(loaded.total, 300);
    const thumb = await page.$eval(".tm-lib-tile img", (img) => ({ src: img.getAttribute("src"), ok: img.complete && img.naturalWidth > 0 }));
    assert.match(thumb.src, /quorbit-video.*\/thumbnail\?revision=[0-9a-f-]+$/);
    await page.waitForFunction(() => [...document.querySelectorAll(".tm-lib-tile img")].some((i) => i.complete && i.naturalWidth > 0));
  });

  it("searches as you type, shows the total and the results from the top", async () => {
    await page.$eval(".tm-lib-grid", (g) => (g.scrollTop = 1200));
    await page.keyboard.press("Control+f");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Search the library");
    await page.keyboard.type("invoice", { delay: 60 });
    await page.waitForSelector("text=42 items");
    assert.equal(await page.$eval(".tm-lib-grid", (g) => g.scrollTop), 0);
    assert.ok((await titles(page)).every((t) => t.startsWith("invoice ")));
    await page.fill("input[type=search]", "");
    await page.waitForSelector("text=300 items");
  });

  it("saves a title and tags that persist after a reload", async () => {
    await page.click(".tm-lib-tile >> nth=0");
    await page.keyboard.press(" ");
    await page.waitForSelector("aside[aria-label='Item details']");
    await page.fill("aside input >> nth=0", "Quarterly report");
    await page.fill("input[aria-label='Add a tag']", "work");
    await page.press("input[aria-label='Add a tag']", "Enter");
    await page.click("aside button:has-text('Save')");
    await page.waitForSelector("aside button:has-text('Save'):disabled");
    await page.reload();
    await page.waitForSelector("text=Quarterly report");
    const facets = await page.evaluate(() => globalThis.quorbitBridge.invoke("library_facets", { inTrash: false }));
    assert.deepEqual(facets.tags, [{ name: "work", count: 1 }]);
  });

  it("moves three selected items to Trash after asking, restores one and empties Trash", async () => {
    await page.click(".tm-lib-tile >> nth=0");
    await page.click(".tm-lib-tile >> nth=1", { modifiers: ["Control"] });
    await page.click(".tm-lib-tile >> nth=2", { modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    await page.waitForSelector("text=Move 3 items to Trash?");
    await page.click(".tm-dialog button:has-text('Move to Trash')");
    await page.waitForSelector("text=297 items");
    await page.click("nav button:has-text('Trash')");
    await page.waitForSelector("text=3 items");
    await page.click(".tm-lib-tile >> nth=0");
    await page.click("[role=toolbar] button[aria-label='Restore']");
    await page.waitForSelector("text=2 items");
    await page.click("button:has-text('Empty Trash')");
    await page.click(".tm-dialog button:has-text('Empty Trash')");
    await page.waitForSelector("text=Deleted 2 items for good");
    await page.waitForSelector("text=Trash is empty");
  });

  it("refuses a folder name with a slash and moves dropped items into a folder", async () => {
    await page.click("nav button:has-text('All')");
    await page.click("button[aria-label='New folder']");
    await page.fill("input[aria-label='Folder name']", "a/b");
    await page.keyboard.press("Enter");
    await page.waitForSelector("text=Folder names must have 1–100 characters and cannot contain slashes or control characters");
    await page.click("button[aria-label='New folder']");
    await page.fill("input[aria-label='Folder name']", "Receipts");
    await page.keyboard.press("Enter");
    const folder = page.locator("nav button:has-text('Receipts')");
    await folder.waitFor();
    await page.dragAndDrop(".tm-lib-tile >> nth=0", "nav button:has-text('Receipts')");
    await page.waitForFunction(() => document.querySelector("nav button[aria-current] , nav")?.textContent?.includes("Receipts1"));
    await folder.click();
    await page.waitForSelector("text=1 item");
  });

  it("reports a rebuilt search index as a notice", async () => {
    await page.click("button[aria-label='Library menu']");
    await page.click("text=Rebuild Search Index");
    await page.waitForSelector("text=/Rebuilt the search index for \\d+ items\\./");
  });

  it("backs the library up into the chosen folder, and Verify reports a damaged picture", async () => {
    const backups = path.join(home, "backups");
    mkdirSync(backups);
    writeFileSync(answers, `${backups}\n`);
    await page.click("button[aria-label='Library menu']");
    await page.click("text=Back Up…");
    const notice = await (await page.waitForSelector("text=/Backed up \\d+ items to /")).textContent();
    const copies = readdirSync(backups);
    assert.equal(copies.length, 1);
    assert.match(copies[0], /^Quorbit-backup-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    assert.ok(notice.includes(path.join(backups, copies[0])), notice);
    assert.ok(existsSync(path.join(backups, copies[0], "library.json")));

    await page.click("button[aria-label='Library menu']");
    await page.click("[role=menuitem]:has-text('Verify')");
    await page.waitForSelector("text=/Verified \\d+ items and \\d+ media files\\./");

    // Every item shares one picture: one changed byte in it is one problem.
    const objects = path.join(libraryFolder, "objects");
    const object = readdirSync(objects, { recursive: true })
      .map((name) => path.join(objects, name))
      .find((file) => file.endsWith(".png") && statSync(file).isFile());
    const bytes = readFileSync(object);
    const mode = statSync(object).mode;
    const damaged = Buffer.from(bytes);
    damaged[damaged.length >> 1] ^= 0x55;
    chmodSync(object, 0o600);
    writeFileSync(object, damaged);
    try {
      await page.click("button[aria-label='Library menu']");
      await page.click("[role=menuitem]:has-text('Verify')");
      await page.waitForSelector("text=The library has problems");
      await page.waitForSelector(`text=/Library check found 1 problems:/`);
    } finally {
      writeFileSync(object, bytes);
      chmodSync(object, mode & 0o777);
    }
  });

  it("opens the activity log from the library menu", async () => {
    await page.click("button[aria-label='Library menu']");
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith("/shell/ipc/show_activity")),
      page.click("[role=menuitem]:has-text('Activity Log')"),
    ]);
    assert.equal(answer.status(), 200, await answer.text());
    assert.equal(await page.$("[role=menu]"), null);
  });

  it("reaches an item's details and tags with the mouse, from the toolbar and the context menu", async () => {
    await page.click("nav button:has-text('All')");
    await page.keyboard.press("Escape");
    await page.waitForSelector("aside[aria-label='Item details']", { state: "detached" });
    // The grid of All, not the folder shown before, whose tiles may still stand.
    await page.waitForSelector("text=298 items");
    await page.waitForFunction(() => document.querySelectorAll(".tm-lib-tile").length > 5);
    const [first, second] = await titles(page);
    await page.click(".tm-lib-tile >> nth=0");
    await page.click("[role=toolbar] button[aria-label='Show Details']");
    await page.waitForSelector("aside[aria-label='Item details'] input[aria-label='Add a tag']");
    assert.equal(await page.inputValue("aside input >> nth=0"), first);
    await page.click("[role=toolbar] button[aria-label='Hide Details']");
    await page.waitForSelector("aside[aria-label='Item details']", { state: "detached" });
    await page.click(".tm-lib-tile >> nth=1", { button: "right" });
    await page.click("[role=menuitem]:has-text('Show Details')");
    await page.waitForSelector("aside[aria-label='Item details'] input[aria-label='Add a tag']");
    assert.equal(await page.inputValue("aside input >> nth=0"), second);
    await page.keyboard.press("Escape");
  });

  it("moves by arrows, opens details with Space, toggles the sidebar with Control+B, focus visible", async () => {
    await page.click("nav button:has-text('All')");
    await page.waitForSelector("text=298 items");
    await page.waitForFunction(() => document.querySelectorAll(".tm-lib-tile").length > 5);
    await page.click(".tm-lib-tile >> nth=0");
    await page.keyboard.press("ArrowRight");
    const second = (await tiles(page))[1];
    await page.waitForSelector(`[data-id='${second}'][aria-selected=true][data-focused=true]`);
    await page.keyboard.press("Control+b");
    await page.waitForSelector(".tm-lib[data-sidebar=closed]");
    await page.keyboard.press("Control+b");
    await page.waitForSelector(".tm-lib-sidebar");
    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(outline, "none");
  });

  it("opens the selected item on Enter", async () => {
    await page.click("nav button:has-text('All')");
    await page.fill("input[type=search]", "text of item 4");
    await page.waitForSelector("text=/^\\d+ items?$/");
    const opened = [];
    await page.route("**/shell/ipc/library_open_item", async (route) => {
      opened.push(JSON.parse(route.request().postData()));
      const answer = await route.fetch();
      opened.push(answer.status());
      await route.fulfill({ response: answer });
    });
    try {
      await page.click(".tm-lib-tile >> nth=0");
      const id = await page.$eval(".tm-lib-tile >> nth=0", (t) => t.dataset.id);
      await page.keyboard.press("Enter");
      await waitFor(() => opened.length === 2, "the open request and its answer");
      assert.deepEqual(opened, [{ id }, 200]);
      assert.equal(await page.locator("text=Couldn’t open the item").count(), 0);
    } finally {
      await page.unroute("**/shell/ipc/library_open_item");
      await page.fill("input[type=search]", "");
    }
  });

  it("says it received data it didn't expect when an answer does not fit its record", async () => {
    // The previous test cleared the search: wait for the whole list, so the grid does not
    // reload under the click and drop the selection before Space is pressed.
    await page.waitForSelector("text=298 items");
    await page.route("**/shell/ipc/library_get", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ id: 42, kind: "spaceship" }) }),
    );
    try {
      // A tile whose details are not already open, so they are asked for.
      await page.click(".tm-lib-tile >> nth=4");
      const id = await page.$eval(".tm-lib-tile >> nth=4", (t) => t.dataset.id);
      await page.waitForSelector(`[data-id='${id}'][aria-selected=true]`);
      await page.keyboard.press(" ");
      await page.waitForSelector("text=/Quorbit received data it didn't expect\\./");
    } finally {
      await page.unroute("**/shell/ipc/library_get");
      await page.keyboard.press("Escape");
    }
  });

  it("lists the clipboard history under Clipboard, apart from the items", async () => {
    await page.click("nav button:has-text('Clipboard')");
    await page.waitForSelector(".tm-lib-clip-row:has-text('notes for the meeting')");
    assert.equal(await page.locator(".tm-lib-tile:visible").count(), 0);
    await page.click("nav button:has-text('All')");
    await page.waitForSelector(".tm-lib-tile");
  });
});
