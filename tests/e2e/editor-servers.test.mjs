// The editor page meets the program's two servers (see editor-program.mjs) and a
// supervisor killed with SIGKILL, which nothing of it can answer: its server goes at once,
// the page hears of it, a request in flight ends with a sentence, the next start makes a
// new server, and no process of the program outlives it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root, waitFor } from "./helpers.mjs";
import { commandOf, openEditor, processesOf, programSuite, spokenWav, startPlanningProgram, text, waitText } from "./editor-program.mjs";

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

// One transcription as the editor page asks for it: `seconds` of the spoken fixture.
const transcribe = (program, requestId, seconds = 2) =>
  program.call("transcribe_audio", { requestId, wavBase64: spokenWav(seconds).toString("base64") }, "editor");

// The server process behind the supervisor that runs `program`.
const serverOf = (home, program) => {
  const [pid] = running(home, program).filter((p) => !commandOf(p).includes("quorbit-sidecar-supervisor"));
  assert.ok(pid, `no ${program} runs`);
  return pid;
};

const fakeLlama = path.join(root, "tests/fakes/llama_server/fake_llama_server.py");

describe("the servers behind the editor", () => {
  const suite = programSuite();

  it("a speech server whose supervisor is killed is announced, and the next transcription starts a new one", async () => {
    const program = (suite.program = await startPlanningProgram());
    const { page, errors } = await openEditor(suite.browser, program);
    await page.waitForSelector("[data-testid=voice-control]");
    const first = supervisorOf(program.home, "fake_whisper_server.py");

    process.kill(first, "SIGKILL");
    await within(3000, () => running(program.home, "fake_whisper_server.py").length === 0, "no speech server left");
    await within(3000, async () => (await program.call("get_speech_status", {}, "editor")).runtime_state === "cold", "the status says cold");
    const status = await program.call("get_speech_status", {}, "editor");
    assert.equal(status.ready, true, "nothing to retry by hand");
    assert.equal(status.error, null);
    assert.match(program.app.stderr(), /Speech recognition stopped unexpectedly: whisper_init_from_file: fake whisper-server/);
    await page.waitForSelector("[data-testid=voice-control]");

    const transcript = await transcribe(program, "after-the-kill");
    assert.equal(transcript.text, "hello");
    const second = supervisorOf(program.home, "fake_whisper_server.py");
    assert.notEqual(second, first);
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

  it("servers stopped with SIGSTOP are given up within seconds, reported, and started afresh", async (t) => {
    const program = (suite.program = await startPlanningProgram());
    const { page, errors } = await openEditor(suite.browser, program);
    await page.waitForSelector("[data-testid=voice-control]");
    // The editor's showing warms the model server up: both servers are running and idle.
    await within(10_000, async () => (await program.call("server_status", {}, "editor")).state.state === "ready", "the model server ready");

    process.kill(serverOf(program.home, "fake_whisper_server.py"), "SIGSTOP");
    const asked = Date.now();
    await assert.rejects(transcribe(program, "to-a-stopped-server"), /Speech recognition request failed: the speech server stopped answering\./);
    const speechWait = Date.now() - asked;
    t.diagnostic(`a stopped speech server held the transcription ${(speechWait / 1000).toFixed(1)} s`);
    assert.ok(speechWait >= 9_000 && speechWait < 20_000, `${speechWait} ms`);
    await within(3000, () => running(program.home, "fake_whisper_server.py").length === 0, "the stopped speech server ended");
    assert.equal((await program.call("get_speech_status", {}, "editor")).runtime_state, "cold");
    assert.equal((await transcribe(program, "to-a-new-server")).text, "hello");

    process.kill(serverOf(program.home, "fake_llama_server.py"), "SIGSTOP");
    await page.fill("[data-testid=instruction]", "box the title");
    const planned = Date.now();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("[data-testid=request-activity]") === null, null, { timeout: 20_000 });
    const planWait = Date.now() - planned;
    t.diagnostic(`a stopped model server held the plan ${(planWait / 1000).toFixed(1)} s`);
    assert.ok(planWait >= 9_000 && planWait < 20_000, `${planWait} ms`);
    const state = (await program.call("server_status", {}, "editor")).state;
    assert.equal(state.state, "failed");
    assert.match(state.detail, /^llama-server did not answer \/health within 10s\./);
    await within(3000, () => running(program.home, "fake_llama_server.py").length === 0, "the stopped model server ended");
    const [entry] = (await program.activity()).entries.filter((e) => e.kind === "ai");
    assert.equal(entry.status, "failed", JSON.stringify(entry));

    await page.fill("[data-testid=instruction]", "box the title");
    await page.keyboard.press("Enter");
    await waitFor(() => program.sentBodies().length === 1, "the plan at a new model server");
    // The request's entry is written as it starts ("running") and again when it ends.
    const plans = (entries) => entries.filter((e) => e.kind === "ai");
    const answered = await program.entriesWhen((entries) => plans(entries).length === 2 && plans(entries)[0].status !== "running");
    assert.equal(plans(answered)[0].status, "completed", "the new server answered");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("a quit with every server and supervisor stopped and requests waiting ends within ten seconds, leaving nothing", async (t) => {
    const program = (suite.program = await startPlanningProgram());
    const { page } = await openEditor(suite.browser, program);
    await page.waitForSelector("[data-testid=voice-control]");
    await within(10_000, async () => (await program.call("server_status", {}, "editor")).state.state === "ready", "the model server ready");
    for (const name of ["fake_whisper_server.py", "fake_llama_server.py"])
      for (const pid of running(program.home, name)) process.kill(pid, "SIGSTOP");
    transcribe(program, "held").catch(() => {});
    await page.fill("[data-testid=instruction]", "box the title");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-testid=request-activity]");

    const home = program.home;
    const quit = Date.now();
    const code = await program.app.stop();
    const took = Date.now() - quit;
    t.diagnostic(`quit with stopped servers took ${(took / 1000).toFixed(1)} s`);
    assert.equal(code, 0);
    assert.ok(took < 10_000, `${took} ms`);
    await within(3000, () => processesOf(home).length === 0, "nothing of the program left");
    await page.close();
  });

  it("a quit while the system-model helper hangs ends within ten seconds", async (t) => {
    // The helper is found beside the model server: both in a folder of the test's own.
    const bin = mkdtempSync(path.join(tmpdir(), "quorbit-helper-"));
    symlinkSync(fakeLlama, path.join(bin, "llama-server"));
    writeFileSync(path.join(bin, "quorbit-apple-intelligence"), "#!/bin/sh\nexec sleep 600\n", { mode: 0o755 });
    try {
      const program = (suite.program = await startPlanningProgram({ env: { QUORBIT_LLAMA_SERVER: path.join(bin, "llama-server") } }));
      await program.call("set_setting", { key: "vision_model", value: "apple-intelligence" }, "settings");
      const { page } = await openEditor(suite.browser, program);
      await page.fill("[data-testid=instruction]", "box the title");
      await page.keyboard.press("Enter");
      await within(10_000, () => running(program.home, "quorbit-apple-intelligence").length > 0, "the helper started");

      const home = program.home;
      const quit = Date.now();
      assert.equal(await program.app.stop(), 0);
      const took = Date.now() - quit;
      t.diagnostic(`quit with a hung system-model helper took ${(took / 1000).toFixed(1)} s`);
      assert.ok(took < 10_000, `${took} ms`);
      await within(3000, () => processesOf(home).length === 0, "nothing of the program left");
      await page.close();
    } finally {
      rmSync(bin, { recursive: true, force: true });
    }
  });

  it("a start removes the speech folders of runs killed with SIGKILL, never a live run's", async () => {
    const temp = mkdtempSync(path.join(tmpdir(), "quorbit-speech-temp-"));
    const folders = () => readdirSync(temp).filter((n) => n.startsWith("quorbit-speech-"));
    const programs = [];
    try {
      const start = async () => {
        const p = await startPlanningProgram({ env: { TMPDIR: temp } });
        programs.push(p);
        return p;
      };
      const killed = await start();
      await within(10_000, () => folders().length === 1, "the first run's folder");
      const [left] = folders();
      killed.app.child.kill("SIGKILL");
      await killed.app.exited;
      await within(3000, () => running(killed.home, "fake_whisper_server.py").length === 0, "its server gone with it");
      assert.deepEqual(folders(), [left], "a run killed with SIGKILL cannot remove its own folder");

      const live = await start();
      await within(10_000, () => !folders().includes(left), "the next start removes it");
      await within(10_000, () => folders().length === 1, "the live run's folder");
      const [kept] = folders();
      await start();
      await within(10_000, () => folders().length === 2, "the third run's folder");
      assert.ok(folders().includes(kept), "a second run leaves a live run's folder alone");
      assert.equal(live.app.child.exitCode, null);
    } finally {
      for (const p of programs) await p.stop();
      rmSync(temp, { recursive: true, force: true });
    }
  });
});
