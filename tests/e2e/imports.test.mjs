// An image import through the library window's page in Chromium, against quorbit-desktop
// without a display: the Import menu, the folder picker (a scripted dialog answer), the
// import dialog and its checks, the report notice with Review and "Import details", and
// the folder the import made.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { desktopEnv, launchBrowser, png, startDesktop, waitFor } from "./helpers.mjs";

describe("an image import through the library window", () => {
  let browser;
  let home;
  let app;
  let page;
  let trips;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-imports-"));
    trips = path.join(home, "Trips");
    mkdirSync(path.join(trips, "Rome"), { recursive: true });
    writeFileSync(path.join(trips, "a.png"), png(40, 30, () => [200, 40, 40]));
    writeFileSync(path.join(trips, "Rome", "r.png"), png(30, 40, () => [40, 200, 40]));
    writeFileSync(path.join(trips, "notes.txt"), "not a picture");
    symlinkSync(path.join(trips, "a.png"), path.join(trips, "link.png"));
    // The folder picker answers the Trips folder.
    writeFileSync(path.join(home, "answers"), `${trips}\n`);
    const env = desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data"), QUORBIT_DIALOG_ANSWERS: path.join(home, "answers") });
    app = startDesktop(env);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(await app.address);
    await waitFor(() => existsSync(path.join(home, "data", "quorbit", "Library", "library.json")), "the library to be created");
    await page.waitForSelector("text=No captures yet");
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("picks a folder, checks the new folder's name, imports and explains what was left out", async () => {
    await page.click("button:has-text('Import')");
    await page.click("role=menuitem[name='Folder…']");
    const dialog = page.locator("role=dialog[name='Import images']");
    await dialog.waitFor();
    assert.equal(await dialog.locator(".tm-import-subtitle").textContent(), "Trips");
    assert.match(await dialog.textContent(), /Files go to All Items\. Each selected folder creates a library folder\. Subfolders are kept when they fit/);

    // A new folder without a name is refused with the folder-name sentence.
    await dialog.locator("select[aria-label='Import to']").selectOption({ label: "New folder…" });
    await dialog.locator("button:has-text('Import')").click();
    assert.equal(await dialog.locator("role=alert").textContent(), "Enter a folder name.");
    await dialog.locator("select[aria-label='Import to']").selectOption({ label: "All Items" });
    await dialog.locator("button:has-text('Import')").click();

    // The report: two pictures into the folder made for Trips; the link and the text file skipped.
    const notice = page.locator("text=Imported 2 images into “Trips”");
    await notice.waitFor({ timeout: 20000 });
    await page.waitForSelector("text=2 skipped.");
    await page.click("button:has-text('Review')");
    const details = page.locator("role=dialog[name='Import details']");
    await details.waitFor();
    const text = await details.textContent();
    assert.match(text, /2 imported · 2 skipped/);
    assert.match(text, /Symbolic links are not imported\./);
    assert.match(text, /Supported images: PNG, JPEG, WebP, TIFF, GIF and BMP\./);
    await details.locator("button:has-text('Done')").click();

    // The sidebar shows Trips with Rome below it, and the last import.
    await page.waitForSelector(".tm-lib-sidebar >> text=Rome");
    await page.waitForSelector(".tm-lib-sidebar >> text=Last Import");
    const last = await page.evaluate(() => globalThis.quorbitBridge.invoke("library_last_import", {}));
    assert.equal(last.source, "Images");
    assert.equal(last.count, 2);
  });
});

describe("the import from Ostrand through the library window", () => {
  let browser;
  let home;
  let app;
  let page;
  const sidecar = (ostrand, stem, id, body) =>
    writeFileSync(
      path.join(ostrand, "Library", `${stem}.json`),
      JSON.stringify({ item_id: id, title: body, body, payload: { kind: "text" }, captured_at: "2024-01-04T00:00:00Z", created_at: "2024-01-04T00:00:00Z" }),
    );
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-ostrand-"));
    // Ostrand's data folder: two library texts and a clipboard history of one entry.
    const ostrand = path.join(home, "data", "app.ostrand.Ostrand");
    mkdirSync(path.join(ostrand, "Library"), { recursive: true });
    mkdirSync(path.join(ostrand, "ClipboardHistory"), { recursive: true });
    sidecar(ostrand, "2024--first", "first", "First note");
    sidecar(ostrand, "2024--second", "second", "Second note");
    const copied = new Date(Date.now() - 60_000).toISOString();
    writeFileSync(
      path.join(ostrand, "ClipboardHistory", "index.json"),
      JSON.stringify([{ identifier: "7a1c6f0e-2b3d-4e5f-8a9b-0c1d2e3f4a5b", kind: "text", payloadText: "copied in Ostrand", copiedAt: copied }]),
    );
    app = startDesktop(desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data") }));
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(await app.address);
    await page.waitForSelector("text=No captures yet");
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  const openDialog = async () => {
    await page.click(".tm-lib-more button[aria-haspopup='menu']:has-text('Import')");
    await page.click("role=menuitem[name='From Ostrand…']");
    const dialog = page.locator("role=dialog[name='Import from Ostrand']");
    await dialog.waitFor();
    return dialog;
  };

  it("describes what Ostrand holds, closes on Cancel and Escape, imports and shows the last import", async () => {
    let dialog = await openDialog();
    const text = await dialog.textContent();
    assert.match(text, /Brings in Ostrand's library of 2 items with their dates, notes and tags\. Nothing in Ostrand changes, and importing again only adds what's new\./);
    assert.match(text, /Imported items keep the dates Ostrand gave them\. Find them all in Last Import, where you can also undo the import\./);
    const clipboard = dialog.locator("label:has-text(\"Also import Ostrand's clipboard history\") input");
    assert.equal(await clipboard.isChecked(), true);
    await dialog.locator("button:has-text('Cancel')").click();
    await dialog.waitFor({ state: "detached" });

    dialog = await openDialog();
    await dialog.locator("input[type=checkbox]").press("Escape");
    await dialog.waitFor({ state: "detached" });

    // The library alone: its two items arrive and the window shows them as the last import.
    dialog = await openDialog();
    await clipboard.uncheck();
    await dialog.locator("button:has-text('Import')").click();
    await page.waitForSelector("text=Imported 2 library items from Ostrand.", { timeout: 20000 });
    await dialog.waitFor({ state: "detached" });
    await page.waitForSelector(".tm-lib-side-row[aria-current='true'] >> text=Last Import");
    await page.waitForSelector("text=Second note");
    const last = await page.evaluate(() => globalThis.quorbitBridge.invoke("library_last_import", {}));
    assert.equal(last.source, "Ostrand");
    assert.equal(last.count, 2);
  });

  it("brings the clipboard history in the second time and then finds nothing new", async () => {
    let dialog = await openDialog();
    assert.equal(await dialog.locator("input[type=checkbox]").isChecked(), true); // ticked again on every opening
    await dialog.locator("button:has-text('Import')").click();
    await page.waitForSelector("text=/^Imported 1 clipboard entry and 0 library items from Ostrand\\./", { timeout: 20000 });

    dialog = await openDialog();
    await dialog.locator("button:has-text('Import')").click();
    await page.waitForSelector("text=/^Nothing new to import from Ostrand\\./", { timeout: 20000 });
  });
});
