// The speech model list's rules: status texts in their order of precedence, the buttons
// a row offers, and selecting a model whose download was started for it.
import { describe, expect, it } from "vitest";
import { finishedForSelection, speechButtons, speechStatus } from "./speech";
import type { SpeechModel, SpeechModels } from "../records/setup";

const model = (patch: Partial<SpeechModel> = {}): SpeechModel => ({
  id: "whisper-base.en",
  display_name: "Whisper Base English",
  expected_bytes: 148_000_000,
  backend_available: true,
  installed: false,
  ready: false,
  downloading: false,
  verifying: false,
  fraction: 0,
  runtime_state: "cold",
  error: null,
  model_state: "missing",
  error_kind: null,
  ...patch,
});

describe("speech model rules", () => {
  it.each([
    [{ backend_available: false, downloading: true }, false, "Speech runtime unavailable in this build."],
    [{ verifying: true, downloading: true }, false, "Verifying download…"],
    [{ downloading: true, fraction: 0.426 }, false, "Downloading 43%"],
    [{ model_state: "invalid" }, false, "Model file incomplete or invalid · download again"],
    [{ installed: true, runtime_state: "stopped", error: "x" }, true, "Speech recognition stopped · restart the app"],
    [{ installed: true, error: "boom" }, true, "Startup failed · model remains downloaded"],
    [{ installed: true, error: "boom" }, false, "Downloaded · select to retry startup"],
    [{ installed: true, runtime_state: "loading" }, true, "Warming up…"],
    [{ installed: true, runtime_state: "ready" }, true, "Ready · kept in memory"],
    [{ installed: true, runtime_state: "transcribing" }, true, "Transcribing…"],
    [{ installed: true, runtime_state: "cold" }, true, "Selected"],
    [{ installed: true }, false, "Downloaded"],
    [{}, false, "Not downloaded"],
  ] as [Partial<SpeechModel>, boolean, string][])("%j (selected %s) reads %s", (patch, selected, text) => {
    expect(speechStatus(model(patch), selected, "settings")).toBe(text);
  });

  it("offers the buttons the model's state allows", () => {
    const labels = (patch: Partial<SpeechModel>, selected: boolean, form: "settings" | "tour" = "settings") =>
      speechButtons(model(patch), selected, form).map((b) => `${b.label}${b.enabled ? "" : " (off)"}`);
    expect(labels({ downloading: true }, false)).toEqual(["Cancel"]);
    expect(labels({}, false)).toEqual(["Download"]);
    expect(labels({ error: "network" }, false)).toEqual(["Retry download"]);
    expect(labels({ backend_available: false }, false)).toEqual([]);
    expect(labels({ installed: true, error: "boom", runtime_state: "loading" }, true)).toEqual(["Retry startup (off)", "Selected (off)"]);
    expect(labels({ installed: true, runtime_state: "ready" }, false)).toEqual(["Use model", "Delete (off)"]);
    expect(labels({ installed: true, runtime_state: "cold" }, false, "tour")).toEqual(["Use model"]);
  });

  it("selects a finished download only while the selection is unchanged and without error", () => {
    const catalogue = (selected: string, patch: Partial<SpeechModel>): SpeechModels => ({
      selected_model: selected as SpeechModels["selected_model"],
      models: [model({ id: "cohere-q4", ...patch })],
    });
    const pending = { model: "cohere-q4", selectedWhenStarted: "whisper-base.en" };
    expect(finishedForSelection(pending, catalogue("whisper-base.en", { installed: true }))).toBe(true);
    expect(finishedForSelection(pending, catalogue("whisper-base.en", { downloading: true }))).toBe(false);
    expect(finishedForSelection(pending, catalogue("whisper-base.en", { installed: true, error: "bad" }))).toBe(false);
    expect(finishedForSelection(pending, catalogue("cohere-q4", { installed: true }))).toBe(false);
    expect(finishedForSelection(null, catalogue("whisper-base.en", { installed: true }))).toBe(false);
  });
});
