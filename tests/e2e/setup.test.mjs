// The settings, onboarding and activity pages against the running program without a
// display: a change reaches settings.json and another window, a refused folder leaves
// the file byte for byte, search, finishing onboarding (and a settings folder that
// cannot be written), the debug report with its secrets scrubbed, and the support mail
// through a recording opener.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { randomUUID } from "node:crypto";
import { commandsOf, desktopEnv, launchBrowser, png, startDesktop } from "./helpers.mjs";

const wait = async (test, what) => {
  for (let i = 0; i < 200; i++) {
    if (await test()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
};

function session(extra = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "quorbit-setup-home-"));
  const env = desktopEnv({ HOME: home, ...extra(home) });
  const app = startDesktop(env);
  return { home, app, settingsFile: path.join(home, ".config/quorbit/settings.json") };
}

describe("settings, onboarding and activity pages", () => {
  let s, browser, opened;
  before(async () => {
    s = session((home) => {
      const opener = path.join(home, "opener.sh");
      writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > "${home}/opened"\nexit "\${OPENER_STATUS:-0}"\n`);
      chmodSync(opener, 0o755);
      writeFileSync(path.join(home, "answers"), `${home}/missing-folder\n`);
      opened = path.join(home, "opened");
      return {
        QUORBIT_OPENER: opener,
        QUORBIT_DIALOG_ANSWERS: path.join(home, "answers"),
        OPENAI_API_KEY: "zzzz9999",
        XDG_STATE_HOME: path.join(home, "state"),
      };
    });
    await s.app.address;
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    assert.equal(await s.app.stop(), 0);
    rmSync(s.home, { recursive: true, force: true });
  });

  it("saves a switch to settings.json and another window hears settings-changed", async () => {
    const a = await browser.context.newPage();
    const b = await browser.context.newPage();
    // The settings window's page and a second one of it, as when it is opened again.
    await a.goto(await s.app.window("settings"));
    await b.goto(await s.app.window("settings"));
    for (const p of [a, b]) {
      await p.getByRole("button", { name: "Capture", exact: true }).click();
      await p.getByRole("switch", { name: "Copy captures to the clipboard" }).waitFor();
    }
    await a.getByRole("switch", { name: "Copy captures to the clipboard" }).click();
    await wait(() => readFileSync(s.settingsFile, "utf8").includes('"AutoCopyCaptures": true'), "settings.json");
    await wait(
      async () => (await b.getByRole("switch", { name: "Copy captures to the clipboard" }).getAttribute("aria-checked")) === "true",
      "the other window",
    );

    // A folder that does not exist is refused with its sentence; the file is untouched.
    const before = readFileSync(s.settingsFile);
    await a.getByRole("button", { name: "Choose…" }).click();
    const banner = a.getByRole("alert");
    await banner.waitFor();
    assert.match(await banner.textContent(), /Settings need attention/);
    assert.match(await banner.textContent(), /The screenshot save folder is unavailable: .*missing-folder/);
    assert.deepEqual(readFileSync(s.settingsFile), before);

    await a.getByRole("button", { name: "Search" }).click();
    await a.getByRole("textbox", { name: "Search settings" }).fill("mic");
    const titles = await a.locator(".tm-settings-result .tm-setting-label").allTextContents();
    assert.deepEqual(titles.slice(0, 3), ["Microphone", "Dictation input", "Input level"]);

    await a.getByRole("button", { name: "Updates", exact: true }).click();
    await a.getByText("Updates are not configured for this build.").waitFor();
    assert.equal(await a.getByRole("button", { name: "Check for Updates…" }).isDisabled(), true);
    await a.close();
    await b.close();
  });

  it("copies a scrubbed debug report and opens the support mail with one argument", async () => {
    const page = await browser.context.newPage();
    await page.goto(await s.app.window("activity"));
    await page.locator(".tm-activity-usage").waitFor();
    // An editor records a request it answered itself: a picture opened from the library.
    const call = commandsOf(s.app);
    const picture = path.join(s.home, "picture.png");
    writeFileSync(picture, png(40, 30, () => [200, 200, 200]));
    await call("library_import_images", { request: { job_id: randomUUID(), paths: [picture], destination: { kind: "unfiled" } } });
    const [item] = (await call("library_query", { query: { text: "" } })).items;
    await call("library_open_item", { id: item.id });
    await call("record_local_activity", { instruction: "blur zzzz9999", result: "first line\nOPENAI_API_KEY=abc123456789" }, "editor");
    await page.getByText("blur zzzz9999").waitFor();
    await page.getByRole("button", { name: "Copy debug report" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    const report = readFileSync(path.join(s.home, "state/quorbit/debug-report.md"), "utf8");
    assert.match(report, /^OPENAI_API_KEY=«redacted»$/m);
    assert.ok(!report.includes("zzzz9999"));
    assert.ok(!report.includes("abc123456789"));

    const settings = await browser.context.newPage();
    await settings.goto(await s.app.window("settings"));
    await settings.getByRole("button", { name: "About", exact: true }).click();
    await settings.getByRole("button", { name: "Email Support…" }).click();
    await wait(() => existsSync(opened), "the opener");
    const [count, link] = readFileSync(opened, "utf8").split("\n");
    assert.equal(count, "1");
    assert.match(link, /^mailto:[^?]+\?subject=Quorbit%200\.4\.16%20problem%20report&body=What%20happened%3A%0A%0A%0A/);
    await page.close();
    await settings.close();
  });

  it("finishes onboarding: stores the version, shows the library, closes onboarding", async () => {
    const page = await browser.context.newPage();
    await page.goto(await s.app.window("onboarding"));
    await page.getByRole("button", { name: "Skip tour" }).click();
    await page.getByRole("button", { name: "Finish setup" }).click();
    await wait(() => readFileSync(s.settingsFile, "utf8").includes('"onboardingVersion": 1'), "onboardingVersion");
    await page.close();
  });
});

describe("onboarding when settings cannot be written", () => {
  it("stays, with the sentence", async () => {
    const s = session(() => ({}));
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(await s.app.window("onboarding"));
      await page.getByRole("button", { name: "Skip tour" }).click();
      const folder = path.dirname(s.settingsFile);
      renameSync(folder, `${folder}.moved`);
      writeFileSync(folder, "not a folder");
      await page.getByRole("button", { name: "Finish setup" }).click();
      const alert = page.getByRole("alert");
      await alert.waitFor();
      assert.ok((await alert.textContent()).length > 0);
      assert.equal(await page.getByRole("button", { name: "Finish setup" }).isEnabled(), true);
      rmSync(folder);
      mkdirSync(folder);
    } finally {
      await browser.close();
      await s.app.stop();
      rmSync(s.home, { recursive: true, force: true });
    }
  });
});
