// Preview cards of quorbit-desktop without a display, in Chromium: a PNG opened at
// launch becomes a card page; a pin saves twice into two files; a swipe of 69 px settles
// and one of 70 px dismisses, the window closing about 0.58 s after "preview-leave";
// a misspelt action is refused by argument decoding.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { desktopEnv, launchBrowser, startDesktop } from "./helpers.mjs";

function crc32(bytes) {
  let crc = ~0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// An opaque w × h PNG in one colour.
function png(w, h) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows.set([40, 120, 200], y * (w * 3 + 1) + 1 + x * 3);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Starts the program on a PNG and waits for the card window's address.
async function startWithCard(home, args) {
  const shot = path.join(home, "shot.png");
  writeFileSync(shot, png(300, 200));
  const saved = path.join(home, "Saved");
  mkdirSync(saved);  // the save folder, chosen in Settings
  mkdirSync(path.join(home, ".config/quorbit"), { recursive: true });
  writeFileSync(path.join(home, ".config/quorbit/settings.json"), JSON.stringify({ ScreenshotSaveDirectory: saved }));
  const app = startDesktop(desktopEnv({ HOME: home }), ["--preview", shot, ...args]);
  await app.address;
  const card = await windowAddress(app, /^window ((?:preview|pinned)-(?!prepared)\S+) (\S+)$/m);
  return { app, card, saved };
}

// The first "window {label} {address}" line matching the pattern.
function windowAddress(app, pattern) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no window: ${app.stderr()}`)), 20000);
    const poll = setInterval(() => {
      const m = pattern.exec(app.stdout());
      if (!m) return;
      clearInterval(poll);
      clearTimeout(timer);
      resolve({ label: m[1], address: m[2] });
    }, 50);
  });
}

// A command as the card's page sends it: its window and the run's key.
async function invoke(card, command, args = {}) {
  const url = new URL(card.address);
  const key = new URLSearchParams(url.hash.slice(1)).get("key");
  const answer = await fetch(`${url.origin}/shell/ipc/${command}`, {
    method: "POST",
    headers: { "X-Quorbit-Key": key, "X-Quorbit-Window": card.label, "X-Quorbit-Page": "test", "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const value = await answer.json();
  return answer.ok ? { ok: value } : { error: value };
}

describe("preview cards without a display", () => {
  it("opens the card, refuses a misspelt action, settles at 69 px and dismisses at 70 px", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-cards-"));
    const { app, card } = await startWithCard(home, []);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 248, height: 176 });
      await page.goto(card.address);
      await page.waitForSelector("img.tm-preview-image");
      const id = card.label.replace(/^preview-/, "").slice(0, 36);

      const refused = await invoke(card, "preview_action", { id, action: "Copy" });
      assert.match(refused.error, /^invalid args `action` for command `preview_action`: unknown variant `Copy`/);

      const swipe = async (distance) => {
        await page.mouse.move(60, 60);
        await page.mouse.down();
        await page.mouse.move(70, 60);
        await page.mouse.move(60 + distance, 60, { steps: 5 });
        await page.mouse.up();
      };
      await page.waitForTimeout(600);  // the card has entered
      await swipe(69);
      await page.waitForTimeout(300);
      assert.equal(await page.getAttribute("[data-testid=preview-card]", "data-leaving"), null);
      const still = await invoke(card, "get_preview", { id });
      assert.ok(still.ok, still.error);

      // The card's leave cannot start before the swipe does, and has started by the time
      // the page shows it: the window's close is timed from the first for the shortest
      // and from the second for the longest, so a busy machine stretches neither bound.
      const swiped = Date.now();
      await swipe(70);
      await page.waitForSelector("[data-leaving=true]");
      const left = Date.now();
      let closed = null;
      while (Date.now() - left < 3000) {
        const asked = await invoke(card, "get_preview_hovered");
        if (asked.error) {
          closed = Date.now();
          break;
        }
        await page.waitForTimeout(20);
      }
      assert.ok(closed !== null, "the window never closed");
      assert.ok(closed - swiped >= 450, `closed ${closed - swiped} ms after the swipe began`);
      assert.ok(closed - left <= 1200, `closed ${closed - left} ms after the card began to leave`);
    } finally {
      await browser.close();
      await app.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("pins a card, and two saves of the pin write two files", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-cards-"));
    const { app, card, saved } = await startWithCard(home, ["--pin-preview"]);
    const browser = await launchBrowser();
    try {
      assert.match(card.label, /^preview-/);
      // The pin replaces the card with a window of its own.
      const pinned = await windowAddress(app, /^window (pinned-\S+) (\S+)$/m);
      const page = await browser.context.newPage();
      await page.goto(pinned.address);
      await page.waitForSelector("img.tm-preview-image");
      const id = pinned.label.replace(/^pinned-/, "").slice(0, 36);
      const first = await invoke(pinned, "preview_action", { id, action: "save" });
      const second = await invoke(pinned, "preview_action", { id, action: "save" });
      assert.ok(first.ok && second.ok, JSON.stringify([first, second]));
      assert.notEqual(first.ok, second.ok);
      assert.equal(readdirSync(saved).filter((f) => f.endsWith(".png")).length, 2);
    } finally {
      await browser.close();
      await app.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
