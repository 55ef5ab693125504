// The editor page asking the running program for edits: quorbit-desktop without a display,
// its local model served by the fake llama-server (the catalogue's model present as a
// sparse file of its exact size), an image opened in the editor window "editor", and that
// window's page in Chromium with the run's key. Typed requests are planned, fade in and
// leave their activity entry; cancelling and closing the editor end them, and a request
// waiting for the model is never sent.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, existsSync, ftruncateSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { desktopEnv, launchBrowser, png, root, startDesktop, waitFor } from "./helpers.mjs";

const MODEL_FILE = "gemma-4-E2B-it-Q4_0.gguf";
const MODEL_BYTES = 2_841_481_184;
const fakeServer = path.join(root, "tests/fakes/llama_server/fake_llama_server.py");

// One planned action in the local model's twelve-key form.
function action(fields) {
  const keys = ["type", "kind", "target", "start_target", "end_target", "annotation", "destination", "text", "color", "stroke_width", "font_size", "padding"];
  return Object.fromEntries(keys.map((k) => [k, fields[k] ?? null]));
}
const boxPlan = JSON.stringify({ reply: "Boxed the title.", actions: [action({ type: "rectangle", kind: "box", target: "R1" })] });

// A program of its own per test: its folders, the fake model server's replies and log.
async function startProgram(extraEnv = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "quorbit-requests-"));
  const models = path.join(home, "models");
  mkdirSync(models);
  const fd = openSync(path.join(models, MODEL_FILE), "w");
  ftruncateSync(fd, MODEL_BYTES);
  closeSync(fd);
  const replies = path.join(home, "replies.json");
  writeFileSync(replies, JSON.stringify([boxPlan]));
  const log = path.join(home, "model-requests.log");
  const app = startDesktop(
    desktopEnv({
      HOME: home,
      QUORBIT_MODELS_DIR: models,
      QUORBIT_LLAMA_SERVER: fakeServer,
      FAKE_LLAMA_MODE: "ok",
      FAKE_LLAMA_REPLIES: replies,
      FAKE_LLAMA_LOG: log,
      ...extraEnv,
    }),
  );
  const library = await app.address;
  const { origin } = new URL(library);
  const key = /key=([0-9a-f]+)/.exec(library)[1];
  // A command as the named window's page sends it.
  const call = async (command, args = {}, window = "library") => {
    const r = await fetch(`${origin}/shell/ipc/${command}`, {
      method: "POST",
      headers: { "X-Quorbit-Key": key, "X-Quorbit-Window": window, "X-Quorbit-Page": "e2e-test", "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const body = await r.json();
    if (r.status !== 200) throw new Error(`${command}: ${r.status} ${body}`);
    return body;
  };
  const sentBodies = () => (existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : []);
  return {
    app,
    call,
    sentBodies,
    editorAddress: library.replace("surface=library", "surface=editor").replace("window=library", "window=editor"),
    async stop() {
      await app.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

describe("editor requests planned by the running program", () => {
  let browser;
  let program;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });

  // Imports a 400 × 300 picture (it opens in the editor window "editor") and loads that
  // window's page.
  async function openEditor() {
    const picture = png(400, 300, (x, y) => (y < 80 ? [250, 250, 250] : [30, 60, 120]));
    await program.call("open_imported_image", { dataUrl: `data:image/png;base64,${picture.toString("base64")}` });
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(program.editorAddress);
    await page.waitForFunction(() => document.querySelector("[data-testid=editor-count]")?.textContent === "0 annotations · 400 × 300");
    // The title's area as the request's target.
    await page.evaluate(() => window.__quorbitEditor.setTarget({ x: 50, y: 20, width: 160, height: 40 }));
    return { page, errors };
  }
  const ask = async (page, instruction) => {
    await page.fill("[data-testid=instruction]", instruction);
    await page.keyboard.press("Enter");
  };
  const activity = (page) => page.textContent("[data-testid=request-activity]").catch(() => null);

  it("plans a typed “box the title”: one thinking, the box fades in, the entry has its details in order", async () => {
    program = await startProgram({ FAKE_LLAMA_DELAY: "1" });
    const { page, errors } = await openEditor();
    await ask(page, "box the title");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]")?.textContent === "1 thinking");
    assert.equal(
      await page.getAttribute("[data-testid=request-activity]", "title"),
      "1 thinking. You can keep editing or record another instruction.",
    );
    // The answer's box arrives while its fade-in is still under way.
    const arrival = await page.waitForFunction(
      () => {
        const store = window.__quorbitEditor;
        const [box] = store.state.document.annotations;
        if (!box) return false;
        return { box, fading: store.appearance.active(performance.now()) };
      },
      null,
      { polling: "raf" },
    );
    const { box, fading } = await arrival.jsonValue();
    assert.equal(fading, true);
    assert.deepEqual([box.kind, box.x, box.y, box.width, box.height], ["box", 50, 20, 160, 40]);
    await page.waitForFunction(() => document.querySelector("[data-testid=assistant-status]")?.textContent === "Boxed the title.");
    assert.equal(await page.textContent("[data-testid=editor-count]"), "1 annotation · 400 × 300");
    assert.equal(await activity(page), null);

    const [entry] = (await program.call("get_activity")).entries;
    assert.equal(entry.instruction, "box the title");
    assert.equal(entry.status, "completed");
    assert.deepEqual(
      entry.details.map((d) => d.label),
      [
        "editor",
        "request id",
        "Instruction with pointing",
        "Pointer analysis",
        "model",
        "route",
        "grounding",
        "Grounding candidates",
        "Thinking model stage",
        "Thinking model queue wait",
        "Thinking model stage",
        "Thinking model generation",
        "Thinking model stage",
        "inference",
        "tokens",
        "reply",
      ],
    );
    assert.equal(entry.details[0].value, "editor");
    assert.equal(entry.details.at(-1).value, "Boxed the title.");
    // The model was asked once, for a plan in the JSON schema.
    const bodies = program.sentBodies();
    assert.equal(bodies.length, 1);
    assert.equal(bodies[0].response_format.type, "json_schema");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("queues a second request behind the first; another window cannot cancel it, Ctrl+. and Cancel all can", async () => {
    program = await startProgram({ FAKE_LLAMA_DELAY: "4" });
    const { page, errors } = await openEditor();
    await ask(page, "box the title");
    await waitFor(() => program.sentBodies().length === 1, "the first request at the model");
    await ask(page, "box the heading");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]")?.textContent === "2 thinking");
    assert.equal(await page.textContent("[data-testid=cancel-all]"), "Cancel all requests (2)");

    // The page published its queue; a cancel sent from another window changes nothing.
    const queued = (await program.call("get_activity")).requests;
    assert.equal(queued.length, 2, JSON.stringify(queued));
    const newest = queued.find((r) => r.instruction === "box the heading");
    assert.equal(await program.call("cancel_request", { requestId: newest.id }, "library"), null);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await activity(page), "2 thinking");

    // Ctrl+. cancels the newest; Cancel all the rest.
    await page.keyboard.press("Control+.");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]")?.textContent === "1 thinking");
    await page.click("[data-testid=cancel-all]");
    await page.waitForFunction(() => document.querySelector("[data-testid=assistant-status]")?.textContent === "Request canceled.");
    assert.equal(await page.textContent("[data-testid=editor-count]"), "0 annotations · 400 × 300");

    // Both entries end cancelled; the second never reached the model.
    let entries = [];
    for (let i = 0; i < 100; i++) {
      entries = (await program.call("get_activity")).entries.filter((e) => e.kind === "ai");
      if (entries.length === 2 && entries.every((e) => e.status === "canceled")) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(
      entries.map((e) => [e.instruction, e.status]),
      [
        ["box the heading", "canceled"],
        ["box the title", "canceled"],
      ],
    );
    assert.equal(program.sentBodies().length, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("closing the editor ends its requests, the one waiting for the model unsent", async () => {
    program = await startProgram({ FAKE_LLAMA_DELAY: "4" });
    const { page } = await openEditor();
    await ask(page, "box the title");
    await waitFor(() => program.sentBodies().length === 1, "the first request at the model");
    await ask(page, "box the heading");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]")?.textContent === "2 thinking");
    await new Promise((r) => setTimeout(r, 300));

    await program.call("close_editor", {}, "editor");
    let entries = [];
    for (let i = 0; i < 100; i++) {
      entries = (await program.call("get_activity")).entries.filter((e) => e.kind === "ai");
      if (entries.length === 2 && entries.every((e) => e.status === "canceled")) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(
      entries.map((e) => e.status),
      ["canceled", "canceled"],
    );
    assert.equal(program.sentBodies().length, 1);
    // The window is gone: its page's commands are refused.
    await assert.rejects(program.call("cancel_request", { requestId: "x" }, "editor"), /403/);
    await page.close();
  });
});
