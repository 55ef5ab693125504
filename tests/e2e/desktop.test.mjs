// quorbit-desktop started for real without a display: it prints the library page's
// address, the page loads in Chromium, SIGTERM stops every service in order, and a
// failing start-up step ends it with status 101 and its sentence.
import { describe, it } from "node:test";
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { build, desktopEnv, launchBrowser, startDesktop } from "./helpers.mjs";

const program = path.join(build, "desktop/quorbit-desktop");

const start = (env) => startDesktop(env);
const cleanEnv = desktopEnv;

describe("quorbit-desktop without a display", () => {
  it("hands a second start with the same data folder to the running one", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-home-"));
    const env = cleanEnv({ HOME: home, QUORBIT_TRACE_LIFECYCLE: "1" });
    const first = start(env);
    try {
      await first.address;
      const second = spawn(program, ["--preview", "missing.png"], { stdio: "ignore", env });
      const code = await new Promise((resolve) => second.on("exit", (c, signal) => resolve(c ?? signal)));
      assert.equal(code, 0);
      for (let i = 0; i < 100 && !first.stderr().includes("run: reopen"); i++) await new Promise((r) => setTimeout(r, 50));
      assert.match(first.stderr(), /run: reopen/);
      // The image it named is opened by the running one, relative to the second's folder.
      for (let i = 0; i < 100 && !first.stderr().includes("missing.png"); i++) await new Promise((r) => setTimeout(r, 50));
      assert.ok(first.stderr().includes(`Could not open ${process.cwd()}/missing.png`), first.stderr());
    } finally {
      first.child.kill("SIGTERM");
    }
    assert.equal(await first.exited, 0);
    rmSync(home, { recursive: true, force: true });
  });

  it("serves its pages, and SIGTERM stops the services in order", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-home-"));
    const app = start(cleanEnv({ HOME: home, QUORBIT_TRACE_LIFECYCLE: "1" }));
    let browser;
    try {
      const library = await app.address;
      assert.match(library, /index\.html\?surface=library#window=library&key=[0-9a-f]{64}$/);
      browser = await launchBrowser();
      const page = await browser.context.newPage();
      await page.goto(await app.window("settings"));
      await page.waitForSelector(".tm-settings h1");
      assert.equal(await page.getAttribute("html", "data-surface"), "settings");
      assert.equal(await page.textContent(".tm-settings h1"), "General");
      await page.close();
    } finally {
      await browser?.close();
      app.child.kill("SIGTERM");
    }
    assert.equal(await app.exited, 0);
    const stops = app
      .stderr()
      .split("\n")
      .filter((l) => l.startsWith("stop: "))
      .map((l) => l.slice(6));
    assert.deepEqual(stops, [
      "video",
      "recording",
      "microphone test",
      "planning",
      "voice capture",
      "ducking",
      "voice shortcut",
      "clipboard history",
      "speech",
      "model runtime",
      "break reminders",
      "library background work",
    ]);
    rmSync(home, { recursive: true, force: true });
  });

  it("ends with status 101 and the sentence when a start-up step fails", async () => {
    const env = cleanEnv({});
    delete env.HOME;
    const app = start(env);
    app.address.catch(() => {});
    assert.equal(await app.exited, 101);
    assert.match(app.stderr(), /Failed to setup app: Quorbit could not find your configuration folder\./);
  });
});
