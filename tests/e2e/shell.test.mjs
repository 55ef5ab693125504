// The front end in Chromium against the real window shell: commands, failures, events,
// routing, the transparent overlay, the design tokens, the settings records and the
// embedded files.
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
    await page.waitForSelector("main.qe-editor");
    assert.equal(await page.getAttribute("html", "data-surface"), "editor");
    await page.goto(host.windows.library);
    await page.waitForSelector(".tm-lib");
    assert.equal(await page.getAttribute("html", "data-surface"), "library");
    assert.equal(await page.title(), "Library");
    await page.close();
    const failing = await browser.context.newPage();
    await failing.route(/LibrarySurface-.*\.js$/, (route) => route.abort());
    await failing.goto(host.windows.library);
    await failing.waitForFunction(() => document.getElementById("root").textContent.length > 0);
    assert.equal(await failing.textContent("#root"), "Quorbit could not open this window. Close it and try again.");
    await failing.close();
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

  // A page that reports the given platform, in the given colour scheme.
  async function open(address, surface, { mac, scheme }) {
    const page = await browser.context.newPage();
    if (mac)
      await page.addInitScript(() => {
        Object.defineProperty(Navigator.prototype, "platform", { get: () => "MacIntel" });
        Object.defineProperty(Navigator.prototype, "userAgentData", { get: () => undefined });
      });
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(address.replace(/surface=[a-z-]+/, `surface=${surface}`));
    await page.waitForSelector("#root > *");
    return page;
  }
  const token = (page, name) =>
    page.evaluate((name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim(), name);

  it("follows the system appearance on macOS system-appearance surfaces only", async () => {
    const cases = [
      ["settings", true, "light", "#ececec", "#000000d9"],
      ["settings", true, "dark", "#282828", "#ffffffe0"],
      ["library", true, "light", "#fff", "#000000d9"],
      ["library", true, "dark", "#1e1e1e", "#ffffffe0"],
      ["activity", true, "light", "#1b1b1b", "#f5f5f5"],
      ["recording-controls&backdrop=glass", true, "light", "#fff", "#000000d9"],
      ["recording-controls", true, "light", "#1b1b1b", "#f5f5f5"],
      ["settings", false, "light", "#1b1b1b", "#f5f5f5"],
    ];
    for (const [surface, mac, scheme, content, text] of cases) {
      const page = await open(host.windows.library, surface, { mac, scheme });
      const where = `${surface} ${mac ? "macos" : "linux"} ${scheme}`;
      assert.equal(await token(page, "--tm-bg-content"), content, where);
      assert.equal(await token(page, "--tm-text-primary"), text, where);
      await page.close();
    }
  });

  it("switches the tokens when the system appearance changes", async () => {
    const page = await open(host.windows.library, "editor", { mac: true, scheme: "light" });
    assert.equal(await token(page, "--tm-editor-canvas"), "#dfdfdf");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    assert.equal(await token(page, "--tm-editor-canvas"), "#1a1a1a");
    assert.equal(await token(page, "--tm-control-bg"), "#ffffff2b");
    await page.close();
  });

  it("the back end's settings records match the fixture the page's schema is tested on", async () => {
    const fixture = JSON.parse(readFileSync(path.join(root, "frontend/src/records/fixtures/backend-settings.json"), "utf8"));
    const page = await browser.context.newPage();
    await page.goto(host.windows.settings);
    await bridge(page);
    for (const filled of [false, true]) {
      const record = await page.evaluate((filled) => globalThis.quorbitBridge.invoke("e2e_settings", { filled }), filled);
      assert.deepEqual(record, filled ? fixture.filled : fixture.fresh);
    }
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
      await page.waitForSelector(".tm-lib");
      assert.equal(await page.title(), "Library");
    } finally {
      await browser?.close();
      await host?.stop();
      renameSync(away, dist);
    }
  });
});
