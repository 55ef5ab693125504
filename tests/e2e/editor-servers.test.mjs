// The editor page meets the program's two servers (see editor-program.mjs) and a
// supervisor killed with SIGKILL, which nothing of it can answer: its server goes at once,
// the page hears of it, a request in flight ends with a sentence, the next start makes a
// new server, and no process of the program outlives it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./helpers.mjs";
import { commandOf, openEditor, processesOf, programSuite, startPlanningProgram, text, waitText } from "./editor-program.mjs";

// Polls every 50 ms until the condition holds or `ms` pass; fails naming what it waited for.
async function within(ms, condition, what) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The program's processes whose command line names `program`.
const running = (home, program) => processesOf(home).filter((pid) => commandOf(pid).includes(program));
const supervisorOf = (home, program) => {
  const [pid] = running(home, program).filter((p) => commandOf(p).includes("quorbit-sidecar-supervisor"));
  assert.ok(pid, `no supervisor runs ${program}`);
  return pid;
};

describe("the servers behind the editor", () => {
  const suite = programSuite();

  it("a speech server whose supervisor is killed is reported, and Retry startup starts a new one", async () => {
    const program = (suite.program = await startPlanningProgram());
    const { page, errors } = await openEditor(suite.browser, program);
    await page.waitForSelector("[data-testid=voice-control]");
    const first = supervisorOf(program.home, "fake_whisper_server.py");

    process.kill(first, "SIGKILL");
    await within(3000, () => running(program.home, "fake_whisper_server.py").length === 0, "no speech server left");
    await waitText(page, "voice-setup", "Retry startup");
    const status = await program.call("get_speech_status", {}, "editor");
    assert.equal(status.ready, false);
    assert.equal(status.error_kind, "startup");
    assert.match(status.error, /^Speech recognition stopped unexpectedly: /);

    await page.click("[data-testid=voice-setup]");
    await page.waitForSelector("[data-testid=voice-control]");
    const second = supervisorOf(program.home, "fake_whisper_server.py");
    assert.notEqual(second, first);
    assert.equal((await program.call("get_speech_status", {}, "editor")).error, null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("a plan whose model server's supervisor is killed ends with a sentence; the next request starts a new server", async () => {
    const program = (suite.program = await startPlanningProgram({ env: { FAKE_LLAMA_DELAY: "120" } }));
    const { page, errors } = await openEditor(suite.browser, program);
    const ask = async (instruction) => {
      await page.fill("[data-testid=instruction]", instruction);
      await page.keyboard.press("Enter");
    };
    await ask("box the title");
    await waitFor(() => program.sentBodies().length === 1, "the request at the model");
    const first = supervisorOf(program.home, "fake_llama_server.py");

    process.kill(first, "SIGKILL");
    const killed = Date.now();
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]") === null, null, { timeout: 5000 });
    assert.ok(Date.now() - killed < 5000);
    const [entry] = (await program.activity()).entries.filter((e) => e.kind === "ai");
    assert.equal(entry.status, "failed", JSON.stringify(entry));
    assert.ok(((await text(page, "assistant-status")) ?? "").length > 0);
    await within(3000, () => running(program.home, "fake_llama_server.py").length === 0, "no model server left");
    await within(3000, async () => (await program.call("server_status", {}, "editor")).state.state === "stopped", "the server reported stopped");
    await waitText(page, "model-chip", "Gemma idle");

    await ask("box the heading");
    await waitFor(() => program.sentBodies().length === 2, "the second request at a new model server");
    assert.notEqual(supervisorOf(program.home, "fake_llama_server.py"), first);
    assert.deepEqual(errors, []);
    await page.close();

    // The quit ends the program with that request still waiting, and everything it started.
    const home = program.home;
    assert.equal(await program.app.stop(), 0);
    await within(3000, () => processesOf(home).length === 0, "nothing of the program left");
  });
});
