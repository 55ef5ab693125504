// The front end in Chromium against the real window shell: commands, failures, events,
// routing, the transparent overlay and the embedded files.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, renameSync, statSync } from "node:fs";
import path from "node:path";
import { launchBrowser, root, startHost } from "./helpers.mjs";

const bridge = (page) => page.waitForFunction(() => globalThis.quorbitBridge !== undefined);

describe("the front end against the headless shell", () => {
  let host;
  let browser;
  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("calls a command and gets its answer; a failure's sentence arrives unchanged", async () => {
    const page = await browser.context.newPage();
    await page.goto(host.windows.library);
    await bridge(page);
    const echoed = await page.evaluate(() => globalThis.quorbitBridge.invoke("e2e_echo", { value: { n: [1, "two"] } }));
    assert.deepEqual(echoed, { n: [1, "two"] });
    const failure = await page.evaluate(() =>
      globalThis.quorbitBridge.invoke("e2e_fail").then(
        () => null,
        (e) => e,
      ),
    );
    assert.equal(failure, "  The test folder is gone.  ");
    const missing = await page.evaluate(() => globalThis.quorbitBridge.invoke("Get_settings").catch((e) => e));
    assert.equal(missing, "Command Get_settings not found");
    const acl = await page.evaluate(() => globalThis.quorbitBridge.invoke("shell:clipboard.write_text").catch((e) => e));
    assert.equal(acl, "Command shell:clipboard.write_text not allowed by ACL");
    await page.close();
  });

  it("hears an event sent to its own window; another window's own listener does not", async () => {
    const library = await browser.context.newPage();
    const settings = await browser.context.newPage();
    await library.goto(host.windows.library);
    await settings.goto(host.windows.settings);
    await Promise.all([bridge(library), bridge(settings)]);
    const listenIn = (page, label) =>
      page.evaluate(async (label) => {
        globalThis.heard = [];
        await globalThis.quorbitBridge.listen("e2e-ping", (r) => globalThis.heard.push(["own", r.payload]), {
          kind: "window",
          label,
        });
        await globalThis.quorbitBridge.listen("e2e-ping", (r) => globalThis.heard.push(["any", r.payload]));
      }, label);
    await listenIn(library, "library");
    await listenIn(settings, "settings");
    await library.evaluate(() =>
      globalThis.quorbitBridge.invoke("e2e_emit_to", { label: "library", event: "e2e-ping", payload: { n: 1 } }),
    );
    await library.waitForFunction(() => globalThis.heard.length === 2);
    await settings.waitForFunction(() => globalThis.heard.length === 1);
    const heardIn = (page) => page.evaluate(() => globalThis.heard.map(([who]) => who).sort());
    assert.deepEqual(await heardIn(library), ["any", "own"]);
    assert.deepEqual(await heardIn(settings), ["any"]);
    await library.close();
    await settings.close();
  });

  it("routes by surface and shows the failure sentence when a surface cannot load", async () => {
    const page = await browser.context.newPage();
    const base = host.windows.editor.replace("surface=editor", "surface=bogus");
    await page.goto(base);
    await page.waitForSelector("[data-placeholder]");
    assert.equal(await page.getAttribute("html", "data-surface"), "editor");
    await page.goto(host.windows.pinned);
    await page.waitForSelector("[data-placeholder]");
    assert.equal(await page.getAttribute("html", "data-surface"), "pinned");
    assert.equal((await page.textContent("[data-placeholder] p")).trim(), "Pinned abc");
    await page.route(/LibrarySurface-.*\.js$/, (route) => route.abort());
    await page.goto(host.windows.library);
    await page.waitForFunction(() => document.getElementById("root").textContent.length > 0);
    assert.equal(await page.textContent("#root"), "Quorbit could not open this window. Close it and try again.");
    await page.close();
  });

  it("paints no background behind the voice overlay, from its first frame", async () => {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      requestAnimationFrame(() => {
        const bg = (el) => (el ? getComputedStyle(el).backgroundColor : "none");
        globalThis.firstFrame = [bg(document.documentElement), bg(document.body), bg(document.getElementById("root"))];
      });
    });
    await page.goto(host.windows["voice-overlay"]);
    await page.waitForFunction(() => globalThis.firstFrame !== undefined);
    const first = await page.evaluate(() => globalThis.firstFrame);
    for (const color of first) assert.ok(color === "rgba(0, 0, 0, 0)" || color === "none", `painted ${color}`);
    await page.close();
  });
});

describe("the embedded front end", () => {
  it("is served from the program alone, every file byte for byte", async () => {
    const dist = path.join(root, "frontend/dist");
    const away = `${dist}.away-${process.pid}`;
    assert.ok(existsSync(dist), "frontend/dist is built before the browser tests");
    const files = [];
    const walk = (dir) => {
      for (const name of readdirSync(dir)) {
        const full = path.join(dir, name);
        if (statSync(full).isDirectory()) walk(full);
        else files.push(path.relative(dist, full));
      }
    };
    walk(dist);
    renameSync(dist, away);
    let host;
    let browser;
    try {
      host = await startHost();
      const base = new URL(host.windows.library).origin;
      for (const file of files) {
        const response = await fetch(`${base}/${file}`);
        assert.equal(response.status, 200, file);
        assert.deepEqual(Buffer.from(await response.arrayBuffer()), readFileSync(path.join(away, file)), file);
      }
      assert.equal((await fetch(`${base}/assets/no-such-chunk.js`)).status, 404);
      browser = await launchBrowser();
      const page = await browser.context.newPage();
      await page.goto(host.windows.library);
      await page.waitForSelector("[data-placeholder]");
      assert.equal(await page.textContent("h1"), "Library");
    } finally {
      await browser?.close();
      await host?.stop();
      renameSync(away, dist);
    }
  });
});
