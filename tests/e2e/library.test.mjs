// The library service in the running quorbit-desktop without a display: the start-up
// warm-up creates the library, pages search it and read its pictures through the media
// scheme, an image named with --preview is saved for real, a recording in the library
// plays and seeks, and the library commands answer with their sentences and events.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { build, desktopEnv, launchBrowser, startDesktop, waitFor } from "./helpers.mjs";

// An 8-bit grey PNG of the given size.
function greyPng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // grey
  const rows = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rows[y * (width + 1) + 1 + x] = (x * 7 + y * 13) & 0xff;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const start = (home, args = [], env = {}) =>
  startDesktop(desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data"), ...env }), args);

const bridge = (page) => page.waitForFunction(() => globalThis.quorbitBridge !== undefined);
const invoke = (page, command, args = {}) =>
  page.evaluate(
    ([c, a]) =>
      globalThis.quorbitBridge.invoke(c, a).then(
        (value) => ({ value }),
        (error) => ({ error }),
      ),
    [command, args],
  );

describe("the library in quorbit-desktop without a display", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  it("creates the library at start-up and answers an empty search", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-library-"));
    const app = start(home);
    try {
      const page = await browser.context.newPage();
      await page.goto(await app.address);
      await bridge(page);
      const library = path.join(home, "data", "quorbit", "Library", "library.json");
      await waitFor(() => existsSync(library), "the library to be created");
      const answer = await invoke(page, "library_query", { query: { text: "" } });
      assert.deepEqual(answer, { value: { items: [], next_cursor: null, total: 0 } });

      // A missing key names itself; a refused folder name is the store's sentence and
      // still tells every window once.
      const missing = await invoke(page, "library_get", {});
      assert.equal(
        missing.error,
        "invalid args `id` for command `library_get`: command library_get missing required key id",
      );
      await page.evaluate(async () => {
        globalThis.changes = 0;
        await globalThis.quorbitBridge.listen("library-changed", () => globalThis.changes++);
      });
      const folder = await invoke(page, "library_create_folder", { name: "a/b" });
      assert.equal(folder.error, "Folder names must have 1–100 characters and cannot contain slashes or control characters");
      await page.waitForFunction(() => globalThis.changes === 1);
      const created = await invoke(page, "library_create_folder", { name: "Receipts", parentId: null });
      assert.equal(created.value.name, "Receipts");
      assert.deepEqual((await invoke(page, "library_folders")).value, [created.value]);
      assert.equal((await invoke(page, "library_last_import")).value, null);
      assert.equal((await invoke(page, "library_empty_trash")).value, 0);
      assert.equal((await invoke(page, "library_rebuild")).value, "Rebuilt the search index for 0 items.");
      assert.equal((await invoke(page, "library_retry_saves")).value, null);
      const facets = (await invoke(page, "library_facets", { inTrash: false })).value;
      assert.deepEqual(Object.keys(facets), ["total", "collections", "sources", "tags", "types"]);
      assert.match((await invoke(page, "library_media_base")).value, /^quorbit-video:\/\/localhost\/[0-9a-f-]{36}$/);

      // Only the library window takes its pending request (a fresh home also opens setup).
      assert.equal((await invoke(page, "take_library_search")).value, null);
      const setup = await browser.context.newPage();
      await setup.goto(await app.window("onboarding"));
      await bridge(setup);
      assert.equal((await invoke(setup, "take_library_search")).error, "Expected the library window.");
    } finally {
      assert.equal(await app.stop(), 0);
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("keeps a capture pending while another process holds the library, and stores it on retry", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-library-"));
    const libraryFolder = path.join(home, "data", "quorbit", "Library");
    const first = start(home);
    await first.address;
    await waitFor(() => existsSync(path.join(libraryFolder, "library.json")), "the library to be created");
    assert.equal(await first.stop(), 0);

    const holder = spawn("flock", ["-o", path.join(libraryFolder, ".library.lock"), "sleep", "60"], { stdio: "ignore" });
    await new Promise((r) => setTimeout(r, 300));
    const shot = path.join(home, "shot.png");
    writeFileSync(shot, greyPng(40, 30));
    const answers = path.join(home, "answers");
    writeFileSync(answers, "Keep open\n");
    const app = start(home, ["--preview", shot], { QUORBIT_DIALOG_ANSWERS: answers });
    try {
      const page = await browser.context.newPage();
      await page.goto(await app.address);
      await bridge(page);
      await waitFor(() => app.stderr().includes('Dialog confirm "Capture not saved"'), "the failure dialog");
      assert.match(app.stderr(), /Library save failed: This library is already open in another process\n/);
      assert.match(app.stderr(), /Dialog confirm "Capture not saved" for no window: Keep open\n/);
      const locked = await invoke(page, "library_query", { query: { text: "" } });
      assert.equal(locked.error, "This library is already open in another process");

      holder.kill();
      await new Promise((r) => holder.on("exit", r));
      assert.deepEqual(await invoke(page, "library_retry_saves"), { value: null });
      const items = (await invoke(page, "library_query", { query: { text: "" } })).value.items;
      assert.deepEqual(
        items.map((i) => i.title),
        ["Screenshot"],
      );
      assert.equal(app.stderr().match(/Dialog confirm "Capture not saved"/g).length, 1);
    } finally {
      holder.kill();
      assert.equal(await app.stop(), 0);
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("saves an image named with --preview and serves its pictures", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-library-"));
    const shot = path.join(home, "shot.png");
    const png = greyPng(2880, 1800);
    writeFileSync(shot, png);
    const app = start(home, ["--preview", shot]);
    try {
      const page = await browser.context.newPage();
      await page.goto(await app.address);
      await bridge(page);
      let items = [];
      for (let i = 0; i < 100 && items.length === 0; i++) {
        items = (await invoke(page, "library_query", { query: { text: "" } })).value?.items ?? [];
        if (items.length === 0) await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(items.length, 1);
      assert.equal(items[0].title, "Screenshot");
      const id = items[0].id;
      const original = (await invoke(page, "library_asset", { id, thumbnail: false })).value;
      assert.equal(original, `data:image/png;base64,${png.toString("base64")}`);

      const base = (await invoke(page, "library_media_base")).value;
      const media = (suffix) =>
        page.evaluate(async (url) => {
          const address = `/quorbit-video${new URL(url).pathname}`;
          const r = await fetch(address);
          const body = new Uint8Array(await r.arrayBuffer());
          return { status: r.status, headers: Object.fromEntries(r.headers), body: Array.from(body.slice(0, 4)), length: body.length };
        }, `${base.replace("quorbit-video://localhost", "http://localhost")}/${suffix}`);
      const thumbnail = await media(`${id}/thumbnail`);
      assert.equal(thumbnail.status, 200);
      assert.equal(thumbnail.headers["content-type"], "image/jpeg");
      assert.equal(thumbnail.headers["cache-control"], "private, max-age=31536000, immutable");
      assert.deepEqual(thumbnail.body.slice(0, 3), [0xff, 0xd8, 0xff]);
      const size = await page.evaluate(async (address) => {
        const image = new Image();
        image.src = address;
        await image.decode();
        return [image.naturalWidth, image.naturalHeight];
      }, `/quorbit-video${new URL(base.replace("quorbit-video://localhost", "http://localhost")).pathname}/${id}/thumbnail`);
      assert.deepEqual(size, [624, 480]);
      const again = await media(`${id}/thumbnail`);
      assert.equal(again.length, thumbnail.length);
      const cache = path.join(home, "data", "quorbit", "Library", "cache", "thumbnails-v3");
      const made = readdirSync(cache, { recursive: true }).filter((f) => String(f).endsWith(".jpg"));
      assert.equal(made.length, 1);

      const wrong = await page.evaluate(async (address) => {
        const r = await fetch(address);
        return { status: r.status, cache: r.headers.get("cache-control"), body: await r.text() };
      }, `/quorbit-video/00000000-0000-4000-8000-000000000000/${id}/thumbnail`);
      assert.deepEqual(wrong, { status: 404, cache: "no-store", body: "" });
      assert.ok(readFileSync(shot).equals(png));
    } finally {
      assert.equal(await app.stop(), 0);
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("plays and seeks a recording of the library through the media scheme", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-library-"));
    const libraryFolder = path.join(home, "data", "quorbit", "Library");
    try {
      const first = start(home);
      await first.address;
      await waitFor(() => existsSync(path.join(libraryFolder, "library.json")), "the library to be created");
      assert.equal(await first.stop(), 0);

      // A two-second 64 × 48 VP9 recording in MP4 and its poster, put into the library
      // while no program holds it.
      const clip = path.join(home, "clip.mp4");
      const poster = path.join(home, "poster.png");
      const ffmpeg = (args) => spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", ...args]);
      assert.equal(ffmpeg(["-t", "2", "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "50k", clip]).status, 0);
      assert.equal(ffmpeg(["-frames:v", "1", poster]).status, 0);
      const added = spawnSync(path.join(build, "desktop/quorbit-e2e-add-recording"), [libraryFolder, clip, poster, "64", "48", "2"]);
      assert.equal(added.status, 0, String(added.stderr));
      const id = String(added.stdout).trim();

      const app = start(home);
      try {
        const page = await browser.context.newPage();
        await page.goto(await app.address);
        await bridge(page);
        const items = (await invoke(page, "library_query", { query: { text: "" } })).value.items;
        assert.deepEqual(items.map((i) => i.id), [id]);
        const video = (await invoke(page, "library_video", { id })).value;
        assert.match(video.url, /^quorbit-video:\/\/localhost\/[0-9a-f-]{36}\/[0-9a-f-]{36}\/[0-9a-f]{64}\/video$/);
        assert.deepEqual([video.width, video.height, video.durationSeconds], [64, 48, 2]);
        const played = await page.evaluate(async (address) => {
          const v = document.createElement("video");
          v.muted = true;
          document.body.append(v);
          const once = (name) => new Promise((resolve, reject) => {
            v.addEventListener(name, resolve, { once: true });
            v.addEventListener("error", () => reject(new Error(`media error ${v.error?.code}`)), { once: true });
          });
          const metadata = once("loadedmetadata");
          v.src = address;
          await metadata;
          const playing = once("playing");
          await v.play();
          await playing;
          const seeked = once("seeked");
          v.currentTime = 1.5;
          await seeked;
          return { duration: v.duration, width: v.videoWidth, at: v.currentTime };
        }, `/quorbit-video${new URL(video.url.replace("quorbit-video://localhost", "http://localhost")).pathname}`);
        assert.ok(Math.abs(played.duration - 2) < 0.2, `duration ${played.duration}`);
        assert.equal(played.width, 64);
        assert.ok(played.at >= 1.4, `at ${played.at}`);
      } finally {
        assert.equal(await app.stop(), 0);
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
  it("reads the words of a picture opened at start-up, and the search finds them", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-library-"));
    const picture = path.join(home, "invoice.png");
    const drawn = spawnSync("convert", [
      "-size", "900x240", "xc:white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", "56",
      "-draw", "text 40,140 'Invoice 2048 paid'", picture,
    ]);
    assert.equal(drawn.status, 0, String(drawn.stderr));
    const app = start(home, ["--preview", picture]);
    try {
      const page = await browser.context.newPage();
      await page.goto(await app.address);
      await bridge(page);
      await page.evaluate(async () => {
        globalThis.changes = 0;
        await globalThis.quorbitBridge.listen("library-changed", () => globalThis.changes++);
      });
      // The recognised words become searchable once text recognition has warmed up and read
      // the picture; how soon is a benchmark's business, so a busy machine only waits longer.
      let found = [];
      let readAfterListening = false;
      for (let i = 0; i < 600 && found.length === 0; i++) {
        found = (await invoke(page, "library_query", { query: { text: "invoice" } })).value?.items ?? [];
        if (found.length === 0) {
          readAfterListening = true;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
      assert.equal(found.length, 1);
      const item = (await invoke(page, "library_get", { id: found[0].id })).value;
      assert.match(item.context.ocr_text, /Invoice 2048 paid/);
      // The words stored after the page began listening reach it as a library change; words
      // read before that (a quick machine) were announced before anyone listened.
      if (readAfterListening) await page.waitForFunction(() => globalThis.changes >= 1);
    } finally {
      assert.equal(await app.stop(), 0);
      rmSync(home, { recursive: true, force: true });
    }
  });
});
