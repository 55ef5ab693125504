// The settings window's Voice, Models and Clipboard sections against the running program
// without a display: list and number changes reach settings.json in its stored form.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { desktopEnv, launchBrowser, startDesktop } from "./helpers.mjs";

const wait = async (test, what) => {
  for (let i = 0; i < 200; i++) {
    if (await test()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
};

// settings.json keeps a list as the bytes of its compact JSON text.
const asBytes = (value) => [...Buffer.from(JSON.stringify(value))];
const stored = (file) => JSON.parse(readFileSync(file, "utf8"));

describe("settings sections against the running program", () => {
  let home, app, browser, settingsFile, address;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-sections-home-"));
    settingsFile = path.join(home, ".config/quorbit/settings.json");
    mkdirSync(path.dirname(settingsFile), { recursive: true });
    writeFileSync(settingsFile, JSON.stringify({ ClipboardHistoryExcludedApps: asBytes(["org.example.vault", "org.example.notes"]) }));
    app = startDesktop(desktopEnv({ HOME: home, XDG_STATE_HOME: path.join(home, "state") }));
    address = await app.window("settings");
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    assert.equal(await app.stop(), 0);
    rmSync(home, { recursive: true, force: true });
  });

  it("Clipboard: removing an excluded app and a clamped number reach settings.json", async () => {
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.getByRole("button", { name: "Clipboard", exact: true }).click();
    const excluded = page.getByRole("list", { name: "Excluded apps" });
    await excluded.getByText("org.example.vault (not installed)").waitFor();
    await page.getByRole("button", { name: "Remove org.example.vault (not installed)" }).click();
    await wait(
      () => JSON.stringify(stored(settingsFile).ClipboardHistoryExcludedApps) === JSON.stringify(asBytes(["org.example.notes"])),
      "the excluded apps in settings.json",
    );
    const days = page.getByRole("textbox", { name: "Keep entries for" });
    await days.fill("400");
    await days.press("Enter");
    await wait(() => stored(settingsFile).ClipboardHistoryRetentionDays === 365, "365 days in settings.json");
    // The file is written before the answer reaches the page: the field follows it.
    await wait(async () => (await days.inputValue()) === "365", "365 in the field");
    await page.close();
  });

  it("Voice: a vocabulary term reaches settings.json; a command the program lacks answers in place", async () => {
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.getByRole("button", { name: "Voice", exact: true }).click();
    await page.getByRole("textbox", { name: "Vocabulary term" }).fill("Open   AI");
    await page.locator('[data-settings-group="Personal Vocabulary"] button[type=submit]').click();
    const vocabulary = () => {
      const bytes = stored(settingsFile).DictationVocabulary;
      return bytes ? JSON.parse(Buffer.from(bytes).toString()) : null;
    };
    await wait(() => JSON.stringify(vocabulary()) === JSON.stringify(["Open AI"]), "the vocabulary in settings.json");
    await page.getByRole("textbox", { name: "Command to test" }).fill("Screenshot this");
    await page.locator('[data-settings-group="Try a Command"] button[type=submit]').click();
    // Whether or not the program answers the test yet, the page shows an answer or a sentence.
    await page.locator('[data-settings-group="Try a Command"] :is([role=alert], [aria-label="Test result"])').waitFor();
    assert.equal(await page.locator(".tm-settings-banner").count(), 0);
    await page.close();
  });

  it("Models: the program's speech, thinking and local models are listed", async () => {
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.getByRole("button", { name: "Models", exact: true }).click();
    await page.locator('[data-settings-group="Speech"] [data-settings-label="Whisper Base English"]').waitFor();
    await page.locator('[data-settings-group="Local Models"] .tm-setting-row').first().waitFor();
    assert.equal(await page.getByRole("combobox", { name: "Model" }).isDisabled(), false);
    await page.close();
  });
});


describe("the settings window in Linux words", () => {
  let home, app, browser;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-words-home-"));
    app = startDesktop(desktopEnv({ HOME: home, XDG_STATE_HOME: path.join(home, "state") }));
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    assert.equal(await app.stop(), 0);
    rmSync(home, { recursive: true, force: true });
  });

  // The macOS names that a Linux screen replaces: the device, its settings application,
  // its file manager and dock, its key symbols, privacy panes, haptics and AX role names.
  const MACOS_WORDS = /\bMac\b|macOS|System Settings|Finder|\bDock\b|⌘|\bCmd\b|Input Monitoring|haptic|\bAX[A-Z]/;

  it("names no macOS thing in any section, the thinking model's reasons included", async () => {
    const page = await browser.context.newPage();
    await page.goto(await app.window("settings"));
    // The page is loaded lazily: its section bar is drawn whole, so its first button shows it is there.
    const bar = page.getByRole("navigation", { name: "Settings sections" });
    await bar.getByRole("button").first().waitFor();
    const sections = await bar.getByRole("button").allTextContents();
    const seen = [];
    for (const name of sections.filter((s) => s.trim())) {
      await page.getByRole("button", { name, exact: true }).click();
      await page.locator(".tm-settings-panel:not([hidden]) [data-settings-group]").first().waitFor();
      seen.push([name, await page.locator("main.tm-settings-body").innerText()]);
    }
    // The system model is unavailable here: its reason and description show once chosen.
    await page.getByRole("button", { name: "Models", exact: true }).click();
    await page.getByRole("combobox", { name: "Model" }).selectOption("apple-intelligence");
    const reason = page.locator('[data-settings-label="Model"] .tm-setting-warning');
    await reason.waitFor();
    seen.push(["Models › Apple Intelligence", await reason.innerText()]);
    const listed = await page.evaluate(() => globalThis.quorbitBridge.invoke("list_models"));
    seen.push(["list_models", JSON.stringify(listed.models.map((m) => [m.description, m.unavailable_reason]))]);
    for (const [where, text] of seen) assert.doesNotMatch(text, MACOS_WORDS, where);

    const all = seen.map(([, text]) => text).join("\n");
    assert.match(all, /Play sounds(?! and)/);
    assert.match(all, /Your X11 session provides this access\./);
    assert.match(await reason.innerText(), /This computer is not eligible for Apple Intelligence\./);
    await page.close();
  });
});
