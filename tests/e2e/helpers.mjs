// Shared pieces of the browser tests: the host program, Debian's Chromium through
// playwright-core (never a downloaded browser), and fresh temporary profiles.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import readline from "node:readline";
import { deflateSync } from "node:zlib";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const build = process.env.QUORBIT_BUILD ?? path.join(root, "build");
const require = createRequire(path.join(root, "frontend/package.json"));
const { chromium } = require("playwright-core");

// Polls a condition (a function, or an async one) every 50 ms for up to `ms`; fails
// naming what it waited for.
export async function waitFor(condition, what, ms = 10000) {
  for (const started = Date.now(); Date.now() - started < ms; ) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "quorbit-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORBIT_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Starts a program that prints "window <label> <address>" lines; resolves with the
// addresses once `labels` have all been printed.
export async function startProgram(program, args, labels, env = {}) {
  const child = spawn(program, args, { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  const windows = {};
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no page addresses from ${program}: ${stderr}`)), 15000);
    child.on("exit", (code) => reject(new Error(`${program} ended with ${code}: ${stderr}`)));
    lines.on("line", (line) => {
      const m = /^window (\S+) (\S+)$/.exec(line);
      if (m) windows[m[1]] = m[2];
      if (labels.every((l) => windows[l])) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  return {
    child,
    windows,
    stderr: () => stderr,
    stop(signal = "SIGTERM") {
      return new Promise((resolve) => {
        if (child.exitCode !== null) return resolve(child.exitCode);
        child.once("exit", (code, sig) => resolve(code ?? sig));
        child.kill(signal);
      });
    },
  };
}

export const startHost = () =>
  startProgram(path.join(build, "desktop/quorbit-e2e-host"), [], ["library", "settings", "voice-overlay", "pinned", "editor"]);

// The environment of quorbit-desktop without a display, its folders from HOME alone
// unless `extra` names them.
export function desktopEnv(extra) {
  const env = { ...process.env };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"]) delete env[name];
  return { ...env, ...extra };
}

// Starts quorbit-desktop; `address` resolves with the library page's address it prints
// under "Open the library at:".
export function startDesktop(env, args = []) {
  const child = spawn(path.join(build, "desktop/quorbit-desktop"), args, { stdio: ["ignore", "pipe", "pipe"], env });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address: ${stdout} ${stderr}`)), 20000);
    child.stdout.on("data", () => {
      const m = /Open the library at:\n(http:\/\/127\.0\.0\.1:\d+\/\S+)/.exec(stdout);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    exited.then((code) => reject(new Error(`ended with ${code}: ${stderr}`)));
  });
  // The address of another window the program prints ("window <label> <address>"),
  // once it has printed it.
  const window = async (label) => {
    await address;
    const line = new RegExp(`^window ${label} (\\S+)$`, "m");
    for (let i = 0; i < 200 && !line.test(stdout); i++) await new Promise((r) => setTimeout(r, 50));
    const m = line.exec(stdout);
    if (!m) throw new Error(`no address for the window ${label}: ${stdout}`);
    return m[1];
  };
  return {
    child,
    address,
    window,
    exited,
    stderr: () => stderr,
    stdout: () => stdout,
    stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      return exited;
    },
  };
}

// Commands as the page of a window sends them: call(command, args, window) answers the
// result, or fails with the status and the sentence. Each window's page holds a key of
// its own, from the address the program printed for it: `source` is the program started
// by startDesktop (every window it printed, the library by default) or one page's
// address (that window alone).
export function commandsOf(source) {
  const addressOf = async (window) => {
    if (typeof source !== "string") return window === "library" ? source.address : source.window(window);
    const own = decodeURIComponent(/#window=([^&]+)/.exec(source)[1]);
    if (own !== window) throw new Error(`only the ${own} page's address was given, not the ${window} page's`);
    return source;
  };
  return async (command, args = {}, window = "library") => {
    const address = await addressOf(window);
    const { origin } = new URL(address);
    const key = /key=([0-9a-f]+)/.exec(address)[1];
    const r = await fetch(`${origin}/shell/ipc/${command}`, {
      method: "POST",
      headers: { "X-Quorbit-Key": key, "X-Quorbit-Window": window, "X-Quorbit-Page": "e2e-test", "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const body = await r.json();
    if (r.status !== 200) throw new Error(`${command}: ${r.status} ${body}`);
    return body;
  };
}

// A PNG of w × h filled by pixel(x, y) → [r, g, b].
export function png(w, h, pixel) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "ascii");
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const [r, g, b] = pixel(x, y);
      raw.set([r, g, b], y * (w * 3 + 1) + 1 + x * 3);
    }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Opens library item `id` (a 780 × 600 picture) in an editor page of its own and covers
// `box` (picture pixels, with a margin) with the Hide tool; resolves with the editor page
// once it counts the one annotation. `app` is the program startDesktop started.
export async function coverInEditor(browser, app, call, id, box) {
  await call("library_open_item", { id }, "library");
  const editor = await browser.context.newPage();
  await editor.setViewportSize({ width: 1280, height: 860 });
  await editor.goto(await app.window("editor"));
  await editor.waitForFunction(() => /780 × 600/.test(document.querySelector("[data-testid=editor-count]")?.textContent ?? ""));
  const overlay = await editor.locator("[data-testid=editor-overlay]").boundingBox();
  const s = Math.min((overlay.width - 32) / 780, (overlay.height - 32) / 600);
  const at = (x, y) => [overlay.x + (overlay.width - 780 * s) / 2 + x * s, overlay.y + (overlay.height - 600 * s) / 2 + y * s];
  await editor.keyboard.press("x");
  await editor.mouse.move(...at(box.x - 12, box.y - 10));
  await editor.mouse.down();
  await editor.mouse.move(...at(box.x + box.w + 12, box.y + box.h + 10), { steps: 8 });
  await editor.mouse.up();
  await editor.waitForFunction(() => /^1 annotation/.test(document.querySelector("[data-testid=editor-count]")?.textContent ?? ""));
  return editor;
}
