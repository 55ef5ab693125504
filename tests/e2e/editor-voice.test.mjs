// Voice takes in the editor page against the running program: the microphone is a WAV
// file, the speech server the scripted fake and the model the fake llama-server. A take
// with a target dragged while speaking is heard, planned and drawn; a silent take asks
// nothing of anyone; a transcription cancelled while it runs ends its request and its
// activity entry.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./helpers.mjs";
import { openEditor, plan, programSuite, silentWav, startPlanningProgram, text, waitText } from "./editor-program.mjs";

const circlePlan = plan("Circled the save button.", { type: "ellipse", kind: "ellipse", target: "R1" });

describe("editor voice takes in the running program", () => {
  const suite = programSuite();

  // Starts a take with the voice control and waits until the microphone listens.
  const startTake = async (page) => {
    await page.click("[data-testid=voice-control]:not([disabled])");
    await waitText(page, "voice-control", "Listening");
  };
  const stopTake = (page) => page.click("[data-testid=voice-control]");

  it("hears “circle the save button” over a dragged target and draws the plan", async () => {
    const program = (suite.program = await startPlanningProgram({ replies: [circlePlan], speech: [{ text: " circle the save button" }] }));
    const { page, errors, drag } = await openEditor(suite.browser, program);
    await startTake(page);
    // The save button's area, dragged while speaking.
    await drag([300, 200], [380, 240]);
    const target = await page.evaluate(() => window.__quorbitEditor.state.selection?.rect);
    await page.waitForTimeout(1000);
    await stopTake(page);

    await waitText(page, "heard", "Heard: “circle the save button”");
    await waitText(page, "assistant-status", "Circled the save button.");
    const annotations = await page.evaluate(() => window.__quorbitEditor.state.document.annotations);
    assert.equal(annotations.length, 1);
    const [ellipse] = annotations;
    assert.equal(ellipse.kind, "ellipse");
    // Over the target dragged while speaking, which stays the page's target.
    for (const [k, v] of Object.entries({ x: 300, y: 200, width: 80, height: 40 })) assert.ok(Math.abs(target[k] - v) < 2, JSON.stringify(target));
    for (const k of ["x", "y", "width", "height"]) assert.ok(Math.abs(ellipse[k] - target[k]) < 1, JSON.stringify([ellipse, target]));
    assert.deepEqual(await page.evaluate(() => window.__quorbitEditor.state.selection?.rect), target);
    assert.equal(await text(page, "editor-count"), "1 annotation · 400 × 300");

    // One recording went to the speech server; the model was asked with the transcript
    // and the target.
    assert.equal(program.speechRequests().length, 1);
    const bodies = program.sentBodies();
    assert.equal(bodies.length, 1);
    assert.match(JSON.stringify(bodies[0].messages), /circle the save button/);
    const entries = await program.entriesWhen((e) => e.some((x) => x.kind === "ai" && x.status === "completed"));
    const voice = entries.find((e) => e.kind === "voice");
    const ai = entries.find((e) => e.kind === "ai");
    assert.equal(voice?.status, "completed", JSON.stringify(entries));
    assert.equal(ai.instruction, "circle the save button");
    assert.equal(ai.status, "completed");
    assert.equal(voice.request_id, ai.request_id);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("a silent take says so and asks neither the speech server nor the model", async () => {
    const program = (suite.program = await startPlanningProgram({ microphone: silentWav() }));
    const { page, errors } = await openEditor(suite.browser, program);
    await startTake(page);
    await page.waitForTimeout(800);
    await stopTake(page);
    await waitText(page, "assistant-status", "No speech detected. Try recording again.");
    assert.equal(await text(page, "request-activity"), null);
    await page.waitForTimeout(500);
    assert.equal(program.speechRequests().length, 0);
    assert.equal(program.sentBodies().length, 0);
    const entries = (await program.activity()).entries;
    assert.deepEqual(entries.filter((e) => e.kind !== "local"), []);
    assert.equal((await program.activity()).requests.length, 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("a transcription cancelled while it runs, by Ctrl+. or “Cancel voice”, ends its request and its entry", async () => {
    const program = (suite.program = await startPlanningProgram({ speech: [{ text: " circle the save button", delay: 6 }] }));
    const { page, errors } = await openEditor(suite.browser, program);
    await startTake(page);
    await page.waitForTimeout(1500);
    await stopTake(page);
    await waitText(page, "request-activity", "1 transcribing");
    await waitFor(() => program.speechRequests().length === 1, "the recording at the speech server");
    // Ctrl+. cancels the newest request: the transcription.
    await page.keyboard.press("Control+.");
    await waitText(page, "assistant-status", "Request canceled.");
    assert.equal(await text(page, "request-activity"), null);
    const entries = await program.entriesWhen((e) => e.some((x) => x.kind === "voice" && x.status !== "running"));
    assert.deepEqual(
      entries.filter((e) => e.kind !== "local").map((e) => [e.kind, e.status]),
      [["voice", "canceled"]],
    );

    // The "Cancel voice" control cancels the newest transcription and says so.
    await startTake(page);
    await page.waitForTimeout(1500);
    await stopTake(page);
    await waitText(page, "request-activity", "1 transcribing");
    await waitFor(() => program.speechRequests().length === 2, "the second recording at the speech server");
    await page.click("[data-testid=voice-cancel]");
    await waitText(page, "assistant-status", "Recording canceled.");
    assert.equal(await text(page, "request-activity"), null);
    const both = await program.entriesWhen((e) => e.filter((x) => x.kind === "voice" && x.status === "canceled").length === 2);
    assert.deepEqual(
      both.filter((e) => e.kind !== "local").map((e) => [e.kind, e.status]),
      [
        ["voice", "canceled"],
        ["voice", "canceled"],
      ],
    );
    // Nothing is heard afterwards and nothing is planned.
    await page.waitForTimeout(500);
    assert.equal(await text(page, "heard"), null);
    assert.equal(program.sentBodies().length, 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
