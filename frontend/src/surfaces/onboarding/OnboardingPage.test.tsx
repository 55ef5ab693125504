// The tour on the fake transport: finishing once, a failed finish that keeps the tour,
// Continue on every slide with nothing allowed (no screenshot folder to offer), and
// what the capture keys are said to do.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../../ipc/fake-transport";
import { setTransport } from "../../ipc/transport";
import { FRESH_SETTINGS_RECORD } from "../settings/store";
import { OnboardingPage } from "./OnboardingPage";

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const nothing = { screen: "not_granted", accessibility: "not_granted", keyboard_shortcuts: "not_granted", event_posting: "not_granted", microphone: "unavailable" };

function started() {
  const fake = installFakeTransport("onboarding");
  fake.answer("get_settings", FRESH_SETTINGS_RECORD);
  fake.answer("get_setup_permissions", nothing);
  fake.answer("get_speech_status", { ready: false, downloading: false, error: null, installed: false });
  fake.answer("screenshot_folder", null);
  return fake;
}

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("OnboardingPage", { timeout: 20_000 }, () => {
  it("walks every slide with nothing allowed and finishes once", async () => {
    const fake = started();
    render(<OnboardingPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await settle();
    expect(screen.getByText("This computer has no screenshots folder to bring in. You can import images from the Library any time.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await settle();
    expect(screen.getByText("Allow screen access to make your first capture.")).toBeTruthy();
    expect(screen.getByText("Screen captures")).toBeTruthy();
    expect(screen.getByText("Voice")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Finish setup" }));
    await settle();
    expect(fake.commands().filter((c) => c === "finish_onboarding")).toHaveLength(1);
  });

  it("says text and colour captures copy only while captures are copied to the clipboard", async () => {
    const fake = started();
    render(<OnboardingPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await settle();
    expect(screen.getByText(/^Read the words in an area as text\./)).toBeTruthy();
    expect(screen.getByText(/^Pick the color under the pointer\./)).toBeTruthy();
    act(() => fake.emit("settings-changed", { ...FRESH_SETTINGS_RECORD, auto_copy_captures: true }));
    expect(screen.getByText(/^Copy the words in an area as text\./)).toBeTruthy();
    expect(screen.getByText(/^Copy the color under the pointer\./)).toBeTruthy();
  });

  it("keeps the tour with the sentence when finishing fails", async () => {
    const fake = started();
    fake.answer("finish_onboarding", () => {
      throw new Error("Settings could not be saved.");
    });
    render(<OnboardingPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Skip tour" }));
    fireEvent.click(screen.getByRole("button", { name: "Finish setup" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Settings could not be saved.");
    expect((screen.getByRole("button", { name: "Finish setup" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("offers the microphone and the speech models in their tour form on the voice slide", async () => {
    const fake = started();
    fake.answer("list_microphones", [{ id: "alsa_input.usb", name: "USB Mic" }]);
    fake.answer("get_speech_models", {
      selected_model: "whisper-base.en",
      models: ["whisper-base.en", "cohere-q4"].map((id) => ({
        id,
        display_name: id === "cohere-q4" ? "Cohere Transcribe Q4" : "Whisper Base English",
        expected_bytes: 1,
        backend_available: true,
        installed: id === "whisper-base.en",
        ready: id === "whisper-base.en",
        downloading: false,
        verifying: false,
        fraction: 0,
        runtime_state: id === "whisper-base.en" ? "ready" : "cold",
        error: null,
        model_state: id === "whisper-base.en" ? "installed" : "missing",
        error_kind: null,
      })),
    });
    render(<OnboardingPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    for (let i = 0; i < 6 && !screen.queryByText("Speech to text"); i++) fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await settle();
    expect([...(screen.getByRole("combobox", { name: "Dictation input" }) as HTMLSelectElement).options].map((o) => o.text)).toEqual(["System default", "USB Mic"]);
    expect(screen.getByText("Cohere Transcribe")).toBeTruthy();
    expect(screen.getByText("Faster · 148 MB · times words for drawing")).toBeTruthy();
    expect(screen.getByText("Ready")).toBeTruthy();
  });
});
