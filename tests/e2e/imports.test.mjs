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
