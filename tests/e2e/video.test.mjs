// The video window's page in Chromium against quorbit-desktop without a display, with
// the fake video-capture helper: a recording counts down 3, 2, 1, records, stops into a
// saved library recording and tells the library; a second start, a call from another
// window and a mute without its state are refused with their sentences. A saved
// recording plays and pauses from its button and the space bar, its playhead follows the
// playback on the timeline and moves where the strip is clicked, and playback stops at
// the trim's end.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { build, desktopEnv, launchBrowser, startDesktop, waitFor } from "./helpers.mjs";

const event = (fields) => ({ event: fields });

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

// A command as a page of that window sends it.
async function invoke(address, label, command, args = {}) {
  const url = new URL(address);
  const key = new URLSearchParams(url.hash.slice(1)).get("key");
  const answer = await fetch(`${url.origin}/shell/ipc/${command}`, {
    method: "POST",
    headers: { "X-Quorbit-Key": key, "X-Quorbit-Window": label, "X-Quorbit-Page": "test", "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const value = await answer.json();
  return answer.ok ? { ok: value } : { error: value };
}

// Resolves true once the event reaches a listener of that window, over its event stream.
async function listenFor(address, label, name) {
  const url = new URL(address);
  const key = new URLSearchParams(url.hash.slice(1)).get("key");
  const stop = new AbortController();
  const stream = await fetch(`${url.origin}/shell/events?key=${key}&window=${label}&page=test`, { signal: stop.signal });
  await invoke(address, label, "shell:event.listen", { event: name, target: null });
  const reader = stream.body.getReader();
  const decoder = new TextDecoder();
  const seen = (async () => {
    let text = "";
    for (;;) {
      const { value, done } = await reader.read().catch(() => ({ done: true }));
      if (done) return false;
      text += decoder.decode(value);
      if (text.includes(`"event":"${name}"`)) return true;
    }
  })();
  return { seen, stop: () => stop.abort() };
}

describe("the video window in quorbit-desktop without a display", () => {
  let browser;
  let home;
  let app;
  let library;
  let setup;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-video-"));
    const script = path.join(home, "script.json");
    writeFileSync(
      script,
      JSON.stringify({
        steps: {
          sources: [
            { out: JSON.stringify({ displays: [{ id: 1, name: "Screen", x: 0, y: 0, width: 1440, height: 900 }], windows: [], microphones: [] }) },
          ],
          record: [
            event({ event: "started", elapsedSeconds: 0 }),
            { sleep_ms: 300 },
            event({ event: "status", elapsedSeconds: 0.3 }),
            { read: "stop" },
            { write_outputs: true },
            event({ event: "completed", durationSeconds: 1.5, width: 320, height: 240 }),
          ],
        },
      }),
    );
    const wrapper = path.join(home, "helper.sh");
    writeFileSync(wrapper, `#!/bin/sh\nexec '${path.join(build, "tests/fakes/video_helper/quorbit-fake-video-helper")}' --script '${script}' "$@"\n`);
    chmodSync(wrapper, 0o755);
    app = startDesktop(desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data"), QUORBIT_VIDEO_HELPER: wrapper }));
    library = await app.address;
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("refuses the video commands from the library window", async () => {
    const answer = await invoke(library, "library", "video_status");
    assert.equal(answer.error, "Open the video capture controls to use this action.");
  });

  it("counts down, records and saves into the library", async () => {
    assert.deepEqual(await invoke(library, "library", "video_open"), { ok: null });
    setup = await windowAddress(app, /^window (video-capture) (\S+)$/m);
    const page = await browser.context.newPage();
    const changed = await listenFor(library, "library", "library-changed");
    await page.goto(setup.address);
    await page.waitForSelector("button:has-text('Record'):not([disabled])");

    const countdown = [];
    const watcher = setInterval(async () => {
      const status = await invoke(setup.address, "video-capture", "video_status");
      if (status.ok?.phase === "countdown") countdown.push(status.ok.countdownRemaining);
    }, 100);
    await page.click("button:has-text('Record')");
    const again = await invoke(setup.address, "video-capture", "video_start", {
      options: { target: "screen", displayId: 1, microphone: false, webcam: false, systemAudio: false, showCursor: true, resolution: "1080p", countdown: 3 },
    });
    assert.equal(again.error, "A video recording is already running.");
    await page.waitForSelector("text=Recording starts in");
    const recording = Date.now();
    for (;;) {
      const status = await invoke(setup.address, "video-capture", "video_status");
      if (status.ok.phase === "recording") break;
      assert.ok(Date.now() - recording < 10000, JSON.stringify(status));
      await new Promise((r) => setTimeout(r, 50));
    }
    clearInterval(watcher);
    assert.deepEqual([...new Set(countdown.filter((n) => n > 0))], [3, 2, 1]);

    const mute = await invoke(setup.address, "video-capture", "video_control", { action: "mute" });
    assert.equal(mute.error, "Choose a microphone mute state.");
    assert.deepEqual(await invoke(setup.address, "video-capture", "video_control", { action: "stop" }), { ok: null });
    let done;
    for (const started = Date.now(); Date.now() - started < 10000; await new Promise((r) => setTimeout(r, 50))) {
      done = (await invoke(setup.address, "video-capture", "video_status")).ok;
      if (done.phase === "complete") break;
    }
    assert.equal(done.phase, "complete");
    assert.match(done.result.id, /^[0-9a-f-]{36}$/);
    assert.equal(done.result.width, 320);
    assert.equal(done.result.durationSeconds, 1.5);
    await page.waitForSelector("text=Saved to library");
    assert.equal(await changed.seen, true);
    changed.stop();
    const items = await invoke(library, "library", "library_query", { query: { text: "" } });
    assert.ok(JSON.stringify(items.ok).includes(done.result.id), JSON.stringify(items));
    await page.close();
  });
});

describe("a saved recording in the video window", () => {
  let browser;
  let home;
  let app;
  let page;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "quorbit-video-player-"));
    const env = desktopEnv({ HOME: home, XDG_DATA_HOME: path.join(home, "data") });
    const libraryFolder = path.join(home, "data", "quorbit", "Library");
    const first = startDesktop(env);
    await first.address;
    await waitFor(() => existsSync(path.join(libraryFolder, "library.json")), "the library to be created");
    assert.equal(await first.stop(), 0);
    // Three seconds of H.264 as the recorder writes it, and its poster, put into the
    // library while no program holds it.
    const clip = path.join(home, "clip.mp4");
    const poster = path.join(home, "poster.png");
    const ffmpeg = (args) => spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", ...args]);
    assert.equal(ffmpeg(["-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip]).status, 0);
    assert.equal(ffmpeg(["-frames:v", "1", poster]).status, 0);
    const added = spawnSync(path.join(build, "desktop/quorbit-e2e-add-recording"), [libraryFolder, clip, poster, "320", "240", "3"]);
    assert.equal(added.status, 0, String(added.stderr));
    const id = String(added.stdout).trim();

    app = startDesktop(env);
    browser = await launchBrowser();
    const library = await browser.context.newPage();
    await library.goto(await app.address);
    await library.waitForFunction(() => globalThis.quorbitBridge !== undefined);
    const opened = await library.evaluate((item) => globalThis.quorbitBridge.invoke("video_open", { id: item }).then(() => "ok", String), id);
    assert.equal(opened, "ok");
    page = await browser.context.newPage();
    await page.goto(await app.window("video-capture"));
    await page.waitForSelector("text=Saved to library");
  });
  after(async () => {
    await browser?.close();
    assert.equal(await app?.stop(), 0);
    rmSync(home, { recursive: true, force: true });
  });

  const playhead = () => page.getAttribute("[aria-label='Playhead']", "aria-valuenow").then(Number);
  const button = (name) => page.locator(".video-actions button", { hasText: new RegExp(`^${name}$`) });
  // Waits until the playhead has moved past `seconds`, and is still moving or has stopped.
  const playheadPast = (seconds) => waitFor(async () => (await playhead()) > seconds, `the playhead past ${seconds} s`);
  const stands = async () => {
    const before = await playhead();
    await new Promise((r) => setTimeout(r, 400));
    return (await playhead()) === before;
  };

  it("plays and pauses from its button, the playhead following on the timeline", async () => {
    assert.equal(await playhead(), 0);
    await button("Play").click();
    await button("Pause").waitFor();
    await playheadPast(0.5);
    const left = await page.$eval("[aria-label='Playhead']", (el) => parseFloat(el.style.left));
    assert.ok(left > 10, `the playhead is drawn ${left}% along the strip`);
    await button("Pause").click();
    await button("Play").waitFor();
    assert.ok(await stands(), "the playhead stands while paused");
  });

  it("plays and pauses with the space bar", async () => {
    await page.evaluate(() => document.activeElement?.blur());
    const at = await playhead();
    await page.keyboard.press(" ");
    await button("Pause").waitFor();
    await playheadPast(at + 0.3);
    await page.keyboard.press(" ");
    await button("Play").waitFor();
    assert.ok(await stands(), "the playhead stands after the second press");
  });

  it("moves the playhead where the strip is clicked, and stops at the trim's end", async () => {
    const strip = await page.locator(".video-strip").boundingBox();
    await page.mouse.click(strip.x + strip.width / 2, strip.y + strip.height / 2);
    await waitFor(async () => Math.abs((await playhead()) - 1.5) < 0.1, "the playhead at the middle of the strip");
    await page.fill("[aria-label='End']", "2");
    await page.press("[aria-label='End']", "Enter");
    await page.fill("[aria-label='Start']", "1");
    await page.press("[aria-label='Start']", "Enter");
    await button("Play").click();
    await button("Pause").waitFor();
    // It plays from the start of the trim and pauses at its end by itself.
    await button("Play").waitFor({ timeout: 5000 });
    assert.equal(await playhead(), 2);
  });
});

// Xvfb on a free display; resolves with its name (":N") and the process.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let number = "";
    server.stdio[3].on("data", (d) => {
      number += d;
      if (number.includes("\n")) resolve({ display: `:${number.trim()}`, server });
    });
    server.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

describe("a recording whose quorbit-desktop was killed", () => {
  it("is published by the next launch under its job folder's id", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "quorbit-video-crash-"));
    const { display, server } = await startXvfb();
    const env = desktopEnv({
      HOME: home,
      XDG_DATA_HOME: path.join(home, "data"),
      DISPLAY: display,
      QUORBIT_HEADLESS: "1",
      QUORBIT_VIDEO_HELPER: path.join(build, "helpers/video-capture/quorbit-video-capture"),
    });
    let app = startDesktop(env);
    try {
      const library = await app.address;
      assert.deepEqual(await invoke(library, "library", "video_open"), { ok: null });
      const setup = await windowAddress(app, /^window (video-capture) (\S+)$/m);
      const sources = await invoke(setup.address, "video-capture", "video_sources");
      const options = {
        target: "screen",
        displayId: sources.ok.displays[0].id,
        microphone: false,
        webcam: false,
        systemAudio: false,
        showCursor: true,
        resolution: "1080p",
        countdown: 0,
      };
      assert.deepEqual(await invoke(setup.address, "video-capture", "video_start", { options }), { ok: null });
      for (const started = Date.now(); ; await new Promise((r) => setTimeout(r, 50))) {
        const status = await invoke(setup.address, "video-capture", "video_status");
        if (status.ok?.phase === "recording") break;
        assert.ok(Date.now() - started < 15000, JSON.stringify(status));
      }
      await new Promise((r) => setTimeout(r, 1500));
      const jobs = path.join(home, "data", "quorbit", "Video Recovery");
      const [job] = readdirSync(jobs);
      app.child.kill("SIGKILL");
      await app.exited;

      app = startDesktop(env);
      const again = await app.address;
      let found = false;
      for (const started = Date.now(); Date.now() - started < 30000 && !found; await new Promise((r) => setTimeout(r, 200))) {
        const items = await invoke(again, "library", "library_video", { id: job });
        found = items.ok?.id === job && !existsSync(path.join(jobs, job));
      }
      assert.ok(found, app.stderr());
    } finally {
      await app.stop();
      server.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    }
  });
});
