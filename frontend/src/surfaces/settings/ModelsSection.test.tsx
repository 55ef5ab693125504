// The Models section on the fake transport: the thinking model choice, local models with
// their statuses, progress events and operations, and the speech model list selecting a
// model whose download it started.
import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../ipc/transport";
import { localStatusText } from "./modelStore";
import { group, openSection, saved, settle, type Fake } from "./sectionTesting";

const gemma = {
  id: "local/gemma-4-E2B-it",
  provider: "local_model",
  supports_reasoning_effort: false,
  provider_display_name: "On this computer",
  display_name: "Gemma 4 E2B",
  description: "Runs on this computer.",
  unavailable_reason: null,
  local: { id: "local/gemma-4-E2B-it", display_name: "Gemma 4 E2B", summary: "", file_name: "gemma.gguf", download_url: "https://example.invalid/g", expected_bytes: 3e9, sha256: null, license: "" },
};
const status = (state: Record<string, unknown>, partial = 0) => ({ model: gemma.id, state, file_path: "/m/gemma.gguf", partial_bytes: partial });
const speechModel = (id: string, patch: Record<string, unknown> = {}) => ({
  id,
  display_name: id === "cohere-q4" ? "Cohere Transcribe Q4" : "Whisper Base English",
  expected_bytes: 1,
  backend_available: true,
  installed: id === "whisper-base.en",
  ready: false,
  downloading: false,
  verifying: false,
  fraction: 0,
  runtime_state: "cold",
  error: null,
  model_state: id === "whisper-base.en" ? "installed" : "missing",
  error_kind: null,
  ...patch,
});
const speech = (cohere: Record<string, unknown> = {}) => ({ selected_model: "whisper-base.en", models: [speechModel("whisper-base.en"), speechModel("cohere-q4", cohere)] });

const opened = (script: (fake: Fake) => void = () => {}) =>
  openSection("Models", {}, (fake) => {
    fake.answer("list_models", { models: [gemma], local_models: [status({ state: "not_downloaded" }, 120_000_000)] });
    fake.answer("get_speech_models", speech());
    script(fake);
  });

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("Models section", { timeout: 20_000 }, () => {
  it.each([
    [status({ state: "downloading", fraction: 0.256, bytes: 768_400_000, total: 3_000_000_000 }), "26% · 768 / 3000 MB"],
    [status({ state: "verifying" }), "Verifying download…"],
    [status({ state: "ready" }), "Ready to use"],
    [status({ state: "failed", message: "The download was interrupted." }), "The download was interrupted."],
    [status({ state: "not_downloaded" }, 120_000_000), "120 MB downloaded · paused"],
    [status({ state: "not_downloaded" }), "Not downloaded"],
  ] as const)("a local model's status reads %#", (s, text) => {
    expect(localStatusText(s as never)).toBe(text);
  });

  it("keeps the thinking model choice off until the list arrives", async () => {
    await opened((fake) => fake.answer("list_models", () => new Promise(() => {})));
    const choice = screen.getByRole("combobox", { name: "Model" }) as HTMLSelectElement;
    expect(choice.disabled).toBe(true);
    expect([...choice.options].map((o) => o.text)).toEqual(["Checking models…"]);
  });

  it("resumes a paused download, follows progress events and shows a failure in the banner", async () => {
    const fake = await opened((f) => f.answer("start_download", status({ state: "downloading", fraction: 0.05, bytes: 150e6, total: 3e9 })));
    const local = group("Local Models");
    expect(local.getByText("120 MB downloaded · paused")).toBeTruthy();
    fireEvent.click(local.getByRole("button", { name: "Resume" }));
    await settle();
    expect(fake.calls.filter(([c]) => c === "start_download").map(([, a]) => a)).toEqual([{ model: gemma.id }]);
    expect(local.getByText("5% · 150 / 3000 MB")).toBeTruthy();
    act(() => fake.emit("model-download-progress", status({ state: "downloading", fraction: 0.5, bytes: 1.5e9, total: 3e9 })));
    expect(local.getByText("50% · 1500 / 3000 MB")).toBeTruthy();
    fake.answer("cancel_download", () => {
      throw new Error("Model downloads are unavailable.");
    });
    fireEvent.click(local.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("Model downloads are unavailable.");
  });

  it("lets a progress event that arrives during a reload win over the reloaded entry", async () => {
    let answer!: (v: unknown) => void;
    const fake = await opened();
    fake.answer("list_models", () => new Promise((r) => (answer = r)));
    window.dispatchEvent(new Event("focus"));
    await settle();
    act(() => fake.emit("model-download-progress", status({ state: "ready" })));
    await act(async () => answer({ models: [gemma], local_models: [status({ state: "not_downloaded" })] }));
    await settle();
    expect(group("Local Models").getByText("Ready to use")).toBeTruthy();
  });

  it("selects a speech model once the download started for it finishes", async () => {
    const fake = await opened((f) => f.answer("download_speech_model", null));
    const cohere = () => document.querySelector<HTMLElement>('[data-settings-label="Cohere Transcribe Q4"]')!;
    expect(cohere().textContent).toContain("Not downloaded");
    fireEvent.click(group("Speech").getAllByRole("button", { name: "Download" })[0]);
    await settle();
    expect(fake.calls.filter(([c]) => c === "download_speech_model").map(([, a]) => a)).toEqual([{ model: "cohere-q4" }]);
    act(() => fake.emit("speech-models-changed", speech({ downloading: true, fraction: 0.4 })));
    expect(cohere().textContent).toContain("Downloading 40%");
    act(() => fake.emit("speech-models-changed", speech({ installed: true, model_state: "installed" })));
    await settle();
    expect(saved(fake)).toEqual([{ key: "speech_model", value: "cohere-q4" }]);
  });
});
