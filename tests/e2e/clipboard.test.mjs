// The clipboard palette's page in Chromium against quorbit-desktop without a display: the
// history put into the store before start-up is listed, searched and filtered from the
// keyboard, a secret is revealed before it can be pasted, pinning and pasting reach the
// back end (which copies and asks for the permission to send keys), and Escape dismisses.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { build, desktopEnv, launchBrowser, startDesktop } from "./helpers.mjs";

const rowTitles = (page) => page.$$eval(".tm-clip-row .tm-clip-title", (rows) => rows.map((r) => r.textContent));

describe("the clipboard palette page in quorbit-desktop without a display", () => {
  let browser;
  let home;
  let app;
  let page;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-clipboard-"));
    const store = path.join(home, "data", "quorbit", "ClipboardHistory");
    const added = spawnSync(path.join(build, "desktop/quorbit-e2e-add-clipboard"), [
      store,
      "--app",
      "org.gnome.TextEditor",
      "Text Editor",
      "alpha note for the meeting",
      "https://example.com/agenda",
      "--secret",
      "hunter2-very-secret",
      "--agent",
      "claude-code",
      "git commit -m 'release'",
    ]);
    assert.equal(added.status, 0, String(added.stderr));
    app = startDesktop(desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data") }));
    await app.address;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(await app.window("clipboard-history"));
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("lists the history newest first, masked where it looks like a secret", async () => {
    await page.waitForFunction(() => document.querySelectorAll(".tm-clip-row").length === 4);
    const titles = await rowTitles(page);
    assert.equal(titles[0], "git commit -m 'release'");
    assert.match(titles[1], /^•{8,32}$/);
    assert.deepEqual(titles.slice(2), ["https://example.com/agenda", "alpha note for the meeting"]);
    assert.equal(await page.title(), "Clipboard History");
    assert.equal(await page.getAttribute(".tm-clip-row >> nth=0", "aria-label"), `git commit -m 'release'. ${await page.textContent(".tm-clip-row >> nth=0 >> .tm-clip-subtitle")}. Command 1`);
    assert.match(await page.textContent(".tm-clip-row >> nth=0 >> .tm-clip-subtitle"), /^Claude Code · Text · now$/);
    // The agent's badge on the first row's icon; none on the others.
    assert.equal(await page.locator(".tm-clip-agent").count(), 1);
    assert.ok(await page.isVisible(".tm-clip-row >> nth=0 >> .tm-clip-agent"));
  });

  it("searches and filters from the search bar", async () => {
    await page.focus("input[type=search]");
    await page.keyboard.type("meeting");
    await page.waitForFunction(() => document.querySelectorAll(".tm-clip-row").length === 1);
    assert.deepEqual(await rowTitles(page), ["alpha note for the meeting"]);
    await page.fill("input[type=search]", "nothing like this");
    await page.waitForSelector("text=No matches");
    await page.fill("input[type=search]", "");
    await page.click("button[aria-label='Show only Link entries']");
    await page.waitForFunction(() => document.querySelectorAll(".tm-clip-row").length === 1);
    assert.deepEqual(await rowTitles(page), ["https://example.com/agenda"]);
    await page.click("button[aria-label='Show only Link entries']");
    await page.waitForFunction(() => document.querySelectorAll(".tm-clip-row").length === 4);
  });

  it("reveals a secret on the first Return and pastes it on the second", async () => {
    await page.keyboard.press("ArrowDown");
    await page.waitForSelector("text=This looks like a secret");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".tm-clip-row.is-selected .tm-clip-title")?.textContent === "hunter2-very-secret");
    await page.keyboard.press("Enter");
    // Without a display no keys can be sent: the entry is copied and the notice asks for the permission.
    await page.waitForSelector("text=Copied. Allow Accessibility for Quorbit in system settings to paste automatically.");
    assert.ok(await page.isVisible(".tm-clip-status button"));
  });

  it("pins from the keyboard, and Escape dismisses without a complaint", async () => {
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Control+p");
    await page.waitForSelector(".tm-clip-row.is-selected [aria-label='Pinned']");
    await page.keyboard.press("Escape");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.$(".tm-clip-status.is-error"), null);
  });
});
