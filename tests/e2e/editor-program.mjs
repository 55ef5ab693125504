// The running program that editor pages ask for edits, shared by the request and voice
// tests: quorbit-desktop without a display, its local model served by the fake
// llama-server (the catalogue's model present as a sparse file of its exact size), its
// speech by the fake whisper-server and its microphone a WAV file, and an editor window
// "editor" whose page is loaded in Chromium with the run's key.
import { closeSync, copyFileSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { homedir } from "node:os";
import { tmpdir } from "node:os";
import { after, afterEach, before } from "node:test";
import path from "node:path";
import { build, commandsOf, desktopEnv, launchBrowser, png, root, startDesktop } from "./helpers.mjs";

const MODEL_FILE = "gemma-4-E2B-it-Q4_0.gguf";
const MODEL_BYTES = 2_841_481_184;
const fakeLlama = path.join(root, "tests/fakes/llama_server/fake_llama_server.py");
const fakeWhisper = path.join(root, "tests/fakes/whisper_server/fake_whisper_server.py");

// One planned action in the local model's twelve-key form.
export function action(fields) {
  const keys = ["type", "kind", "target", "start_target", "end_target", "annotation", "destination", "text", "color", "stroke_width", "font_size", "padding"];
  return Object.fromEntries(keys.map((k) => [k, fields[k] ?? null]));
}
export const plan = (reply, ...actions) => JSON.stringify({ reply, actions: actions.map(action) });
export const boxPlan = plan("Boxed the title.", { type: "rectangle", kind: "box", target: "R1" });

// A mono 16 kHz 16-bit WAV of `seconds`, each sample from sample(i) in -1..1.
export function wav(seconds, sample) {
  const count = Math.round(seconds * 16_000);
  const out = Buffer.alloc(44 + count * 2);
  out.write("RIFF", 0, "ascii");
  out.writeUInt32LE(36 + count * 2, 4);
  out.write("WAVEfmt ", 8, "ascii");
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20); // PCM
  out.writeUInt16LE(1, 22); // one channel
  out.writeUInt32LE(16_000, 24);
  out.writeUInt32LE(32_000, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write("data", 36, "ascii");
  out.writeUInt32LE(count * 2, 40);
  for (let i = 0; i < count; i++) out.writeInt16LE(Math.round(sample(i) * 32767), 44 + i * 2);
  return out;
}
// A voice: after 0.5 s of quiet, "words" of a 220 Hz tone at a third of full scale,
// 0.3 s each with 0.2 s pauses (the program hears speech in loudness that varies over a
// quiet floor). Silence: zeros.
export const spokenWav = (seconds = 20) =>
  wav(seconds, (i) => {
    const t = i / 16_000;
    return t < 0.5 || (t - 0.5) % 0.5 >= 0.3 ? 0 : 0.33 * Math.sin(2 * Math.PI * 220 * t);
  });
export const silentWav = (seconds = 20) => wav(seconds, () => 0);

// The real llama-server and whisper-server that scripts/setup built, and the tiny test
// models (the language model made by this build, the speech model made here); null when
// either server or the language model is missing.
export function realServers() {
  const deps = process.env.QUORBIT_DEPS ?? path.join(homedir(), ".cache/quorbit-deps");
  const paths = existsSync(path.join(deps, "paths.env")) ? readFileSync(path.join(deps, "paths.env"), "utf8") : "";
  const value = (name) => new RegExp(`^${name}=(.*)$`, "m").exec(paths)?.[1];
  const llama = value("QUORBIT_LLAMA_SERVER_BIN");
  const whisper = value("QUORBIT_WHISPER_SERVER_BIN");
  const tinyLlama = path.join(build, "test-models/tiny-llama.gguf");
  if (!llama || !whisper || ![llama, whisper, tinyLlama].every(existsSync)) return null;
  return { llama, whisper, tinyLlama };
}

// The process ids of everything running with this HOME: the program and what it started.
export function processesOf(home) {
  const out = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) out.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return out;
}
export const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").join(" ");
  } catch {
    return "";
  }
};

// The JSON lines of a log another process is writing: a last line without its newline
// is still being written and is left for the next read.
const lines = (file) => {
  if (!existsSync(file)) return [];
  const text = readFileSync(file, "utf8");
  return text
    .slice(0, text.lastIndexOf("\n") + 1)
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l));
};

// A program of its own: its folders, the model's replies (message contents played in
// turn), the speech server's script (JSON lines, see the fake) and the microphone's WAV.
// With `real` (from realServers()) the real servers run on the tiny models instead of
// the fakes; the language model is padded to the catalogue's size, which the server
// ignores after the tensors.
export async function startPlanningProgram({ replies = [boxPlan], speech = [{ text: " hello" }], microphone = spokenWav(), env = {}, real = null } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "quorbit-requests-"));
  const models = path.join(home, "models");
  mkdirSync(models);
  if (real) copyFileSync(real.tinyLlama, path.join(models, MODEL_FILE));
  const fd = openSync(path.join(models, MODEL_FILE), real ? "r+" : "w");
  ftruncateSync(fd, MODEL_BYTES);
  closeSync(fd);
  const speechModel = path.join(home, "speech-model.bin");
  if (real) execFileSync("python3", [path.join(root, "core/speech/tests/make_tiny_whisper.py"), speechModel]);
  else writeFileSync(speechModel, Buffer.alloc(1_000_001));
  writeFileSync(path.join(home, "replies.json"), JSON.stringify(replies));
  writeFileSync(path.join(home, "speech.jsonl"), speech.map((s) => JSON.stringify(s)).join("\n") + "\n");
  writeFileSync(path.join(home, "microphone.wav"), microphone);
  const modelLog = path.join(home, "model-requests.log");
  const speechLog = path.join(home, "speech-requests.log");
  const app = startDesktop(
    desktopEnv({
      HOME: home,
      QUORBIT_MODELS_DIR: models,
      QUORBIT_LLAMA_SERVER: real?.llama ?? fakeLlama,
      FAKE_LLAMA_MODE: "ok",
      FAKE_LLAMA_REPLIES: path.join(home, "replies.json"),
      FAKE_LLAMA_LOG: modelLog,
      QUORBIT_WHISPER_SERVER: real?.whisper ?? fakeWhisper,
      QUORBIT_WHISPER_MODEL: speechModel,
      FAKE_WHISPER_SCRIPT: path.join(home, "speech.jsonl"),
      FAKE_WHISPER_LOG: speechLog,
      QUORBIT_MICROPHONE_WAV: path.join(home, "microphone.wav"),
      ...env,
    }),
  );
  await app.address;
  const call = commandsOf(app);
  return {
    app,
    home,
    call,
    sentBodies: () => lines(modelLog),
    speechRequests: () => lines(speechLog),
    // The activity log as the activity panel's page reads it (openEditor opens the panel).
    activity: () => call("get_activity", {}, "activity"),
    // Polls the activity log until `done(entries)` holds (10 s unless told); the last entries.
    async entriesWhen(done, limit = 10_000) {
      let entries = [];
      for (let i = 0; i < limit / 50; i++) {
        entries = (await call("get_activity", {}, "activity")).entries;
        if (done(entries)) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      return entries;
    },
    async stop() {
      await app.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Imports a 400 × 300 picture (light title band on a dark page) into the library, opens
// it from the library in the editor window "editor" and loads that window's page; the
// editor's activity button opens the activity panel. `at(x, y)` maps image pixels to the
// page.
export async function openEditor(browser, program) {
  const file = path.join(program.home, `picture-${randomUUID()}.png`);
  writeFileSync(file, png(400, 300, (x, y) => (y < 80 ? [250, 250, 250] : [30, 60, 120])));
  await program.call("library_import_images", { request: { job_id: randomUUID(), paths: [file], destination: { kind: "unfiled" } } });
  const query = { text: "", sort: "newest", tags: [], in_trash: false, limit: 1 };
  const [item] = (await program.call("library_query", { query })).items;
  await program.call("library_open_item", { id: item.id });
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 860 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(await program.app.window("editor"));
  await page.waitForFunction(() => document.querySelector("[data-testid=editor-count]")?.textContent === "0 annotations · 400 × 300");
  await program.call("toggle_activity", {}, "editor");
  // Image pixels → page, at Fit with a 16-pixel inset. Read afresh each time: the view
  // moves when the toolbar changes (a target adds its buttons).
  const at = async (x, y) => {
    const box = await page.locator("[data-testid=editor-overlay]").boundingBox();
    const s = Math.min((box.width - 32) / 400, (box.height - 32) / 300);
    const ox = box.x + Math.max(16, (box.width - 400 * s) / 2);
    const oy = box.y + Math.max(16, (box.height - 300 * s) / 2);
    return [ox + x * s, oy + y * s];
  };
  // A left-button drag between two image points, aimed again at the end once the view
  // has settled.
  const drag = async (from, to) => {
    await page.mouse.move(...(await at(...from)));
    await page.mouse.down();
    await page.mouse.move(...(await at(...to)), { steps: 8 });
    await page.waitForTimeout(100);
    await page.mouse.move(...(await at(...to)));
    await page.waitForTimeout(50);
    await page.mouse.up();
  };
  return { page, errors, at, drag };
}

// The text of the element with that test id now, or null when there is none.
export const text = (page, testid) => page.evaluate((id) => document.querySelector(`[data-testid=${id}]`)?.textContent ?? null, testid);
export const waitText = (page, testid, expected) =>
  page.waitForFunction(([id, t]) => document.querySelector(`[data-testid=${id}]`)?.textContent === t, [testid, expected]);

// Inside a describe: one browser for the suite and a program per test, which sets
// `suite.program` and leaves its stop to the suite.
export function programSuite() {
  const suite = { browser: null, program: null };
  before(async () => {
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
  });
  afterEach(async () => {
    await suite.program?.stop();
    suite.program = null;
  });
  return suite;
}
