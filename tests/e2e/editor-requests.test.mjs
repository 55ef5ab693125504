// The editor page asking the running program for edits (see editor-program.mjs): typed
// requests are planned, fade in and leave their activity entry; cancelling and closing
// the editor end them, and a request waiting for the model is never sent.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { waitFor } from "./helpers.mjs";
import { commandOf, openEditor as open, processesOf, programSuite, realServers, silentWav, startPlanningProgram, text, waitText } from "./editor-program.mjs";

describe("editor requests planned by the running program", () => {
  const suite = programSuite();

  // The editor with the title's area as the page's target, dragged during a voice take
  // that heard nothing (the program's microphone is silent): the target stays, and no
  // request is made.
  async function openEditor() {
    const opened = await open(suite.browser, suite.program);
    const { page, drag } = opened;
    await page.click("[data-testid=voice-control]:not([disabled])");
    await waitText(page, "voice-control", "Listening");
    await drag([50, 20], [210, 60]);
    await page.click("[data-testid=voice-control]");
    await waitText(page, "assistant-status", "No speech detected. Try recording again.");
    opened.target = await page.evaluate(() => window.__quorbitEditor.state.selection.rect);
    return opened;
  }
  const ask = async (page, instruction) => {
    await page.fill("[data-testid=instruction]", instruction);
    await page.keyboard.press("Enter");
  };
  const activity = (page) => text(page, "request-activity");

  it("plans a typed “box the title”: one thinking, the box fades in, the entry has its details in order", async () => {
    const program = (suite.program = await startPlanningProgram({ microphone: silentWav(), env: { FAKE_LLAMA_DELAY: "1" } }));
    const { page, errors, target } = await openEditor();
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
    // Over the page's target, the title's area.
    assert.equal(box.kind, "box");
    for (const [k, v] of Object.entries({ x: 50, y: 20, width: 160, height: 40 })) {
      assert.ok(Math.abs(target[k] - v) < 2, JSON.stringify(target));
      assert.ok(Math.abs(box[k] - target[k]) < 1, JSON.stringify([box, target]));
    }
    await page.waitForFunction(() => document.querySelector("[data-testid=assistant-status]")?.textContent === "Boxed the title.");
    assert.equal(await page.textContent("[data-testid=editor-count]"), "1 annotation · 400 × 300");
    assert.equal(await activity(page), null);

    const [entry] = (await program.activity()).entries;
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
    const program = (suite.program = await startPlanningProgram({ microphone: silentWav(), env: { FAKE_LLAMA_DELAY: "4" } }));
    const { page, errors } = await openEditor();
    await ask(page, "box the title");
    await waitFor(() => program.sentBodies().length === 1, "the first request at the model");
    await ask(page, "box the heading");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]")?.textContent === "2 thinking");
    assert.equal(await page.textContent("[data-testid=cancel-all]"), "Cancel all requests (2)");

    // The page published its queue; another window may not cancel it.
    const queued = (await program.activity()).requests;
    assert.equal(queued.length, 2, JSON.stringify(queued));
    const newest = queued.find((r) => r.instruction === "box the heading");
    await assert.rejects(program.call("cancel_request", { requestId: newest.id }, "library"), /Command cancel_request not allowed by ACL/);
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
      entries = (await program.activity()).entries.filter((e) => e.kind === "ai");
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
    const program = (suite.program = await startPlanningProgram({ microphone: silentWav(), env: { FAKE_LLAMA_DELAY: "4" } }));
    const { page } = await openEditor();
    await ask(page, "box the title");
    await waitFor(() => program.sentBodies().length === 1, "the first request at the model");
    await ask(page, "box the heading");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]")?.textContent === "2 thinking");
    await new Promise((r) => setTimeout(r, 300));

    await program.call("close_editor", {}, "editor");
    let entries = [];
    for (let i = 0; i < 100; i++) {
      entries = (await program.activity()).entries.filter((e) => e.kind === "ai");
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

  it("the real llama-server gets a plan request in the JSON schema, “inference” is recorded, and no server outlives the program", async (t) => {
    const real = realServers();
    if (!real) return t.skip("llama-server, whisper-server or the tiny model is not built here (run scripts/setup)");
    const raw = mkdtempSync(path.join(tmpdir(), "quorbit-raw-"));
    t.after(() => rmSync(raw, { recursive: true, force: true }));
    const program = (suite.program = await startPlanningProgram({ microphone: silentWav(), real, env: { QUORBIT_RAW_DIR: raw, LLAMA_ARG_THREADS: "1" } }));
    const { page } = await openEditor();
    await ask(page, "box the title");
    // The tiny model's plans are meaningless: the request may succeed or fail, but it reached the server.
    const entries = await program.entriesWhen((e) => e.some((x) => x.kind === "ai" && x.status !== "running"), 120_000);
    const entry = entries.find((e) => e.kind === "ai");
    assert.ok(entry && entry.status !== "running", JSON.stringify(entries));
    assert.ok(entry.details.some((d) => d.label === "inference"), JSON.stringify(entry));
    const sent = readdirSync(raw).filter((f) => f.startsWith("local-request-"));
    assert.equal(sent.length, 1);
    assert.equal(JSON.parse(readFileSync(path.join(raw, sent[0]), "utf8")).response_format.type, "json_schema");
    await page.close();

    // Both servers run, started by the program; when it is told to quit, none is left.
    const servers = () => processesOf(program.home).map(commandOf).filter((c) => /^\S*\/(llama|whisper)-server /.test(c));
    assert.equal(servers().length, 2, servers().join("\n"));
    assert.equal(await program.app.stop(), 0, program.app.stderr());
    await waitFor(() => processesOf(program.home).length === 0, "the program's children to end");
  });
});
