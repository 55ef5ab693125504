// The screenshot-folder import in Chromium against quorbit-desktop without a display:
// the tour finds the screenshots in ~/Pictures/Screenshots, imports them into the
// library and saves new captures there when asked; the same folder chosen in Settings ›
// Capture is searched again and now reads "Already in your Library".
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { commandsOf, desktopEnv, launchBrowser, png, startDesktop, waitFor } from "./helpers.mjs";


describe("the screenshot-folder import", () => {
  let home, shots, app, browser, library;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-shots-"));
    shots = path.join(home, "Pictures", "Screenshots");
    mkdirSync(shots, { recursive: true });
    writeFileSync(path.join(shots, "Screenshot from 2026-01-02 10-00-00.png"), png(40, 30, () => [200, 40, 40]));
    writeFileSync(path.join(shots, "Screenshot from 2026-01-02 10-05-00.png"), png(30, 40, () => [40, 200, 40]));
    writeFileSync(path.join(shots, "notes.txt"), "not a picture");
    // The folder chooser of Settings › Capture answers the same folder.
    writeFileSync(path.join(home, "answers"), `${shots}\n`);
    app = startDesktop(desktopEnv({ HOME: home, QUORBIT_DIALOG_ANSWERS: path.join(home, "answers") }));
    library = await app.address;
    browser = await launchBrowser();
    await waitFor(() => existsSync(path.join(home, ".local/share/quorbit/Library/library.json")), "the library to be created");
  });
  after(async () => {
    await browser?.close();
    assert.equal(await app?.stop(), 0);
    rmSync(home, { recursive: true, force: true });
  });

  it("imports the folder's screenshots from the tour and saves new captures there", async () => {
    const page = await browser.context.newPage();
    await page.goto(await app.window("onboarding"));  // the tour's, open at first launch
    await page.getByRole("button", { name: "Get started" }).click();
    for (let i = 0; i < 4; i++) await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Bring your screenshots along.").waitFor();
    await page.getByText("~/Pictures/Screenshots").waitFor();
    await page.getByText("2 screenshots already there").waitFor();
    await page.getByRole("button", { name: "Import 2 screenshots" }).click();
    await page.getByText("2 screenshots imported").waitFor({ timeout: 30000 });
    await page.getByText("They’re in your library.").waitFor();
    const items = await commandsOf(library)("library_query", { query: { text: "" } });
    assert.equal(items.items.length, 2);

    const toggle = page.getByRole("switch", { name: "Save new captures here too" });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    await toggle.click();
    const settingsFile = path.join(home, ".config/quorbit/settings.json");
    await waitFor(() => readFileSync(settingsFile, "utf8").includes('"SaveCapturesToFolder": true'), "saving to the folder");
    const stored = JSON.parse(readFileSync(settingsFile, "utf8"));
    assert.equal(stored.ScreenshotSaveDirectory, shots);
    await page.locator("role=switch[name='Save new captures here too'][checked=true]").waitFor();
    await page.close();
  });

  it("searches a folder chosen in Settings › Capture", async () => {
    const page = await browser.context.newPage();
    await page.goto(await app.window("settings"));
    await page.getByRole("button", { name: "Capture", exact: true }).click();
    await page.getByRole("button", { name: "Choose…" }).click();
    await page.getByText("Already in your Library").waitFor();
    await page.getByText("The 2 screenshots here were imported before.").waitFor();
    await page.close();
  });
});
