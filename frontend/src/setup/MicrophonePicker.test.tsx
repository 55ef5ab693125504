// The microphone test as the user meets it: a quiet input earns the hint after three
// seconds, and a test the back end ends at its limit says so.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../ipc/fake-transport";
import { setTransport } from "../ipc/transport";
import { MicrophonePicker } from "./MicrophonePicker";

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

afterEach(() => {
  vi.useRealTimers();
  cleanup();
  setTransport(null);
});

describe("MicrophonePicker test", () => {
  it("hints at a quiet input after 3 seconds and reports the end at 30 seconds", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "performance"] });
    const fake = installFakeTransport("settings");
    let remaining = 30;
    fake.answer("list_microphones", []);
    fake.answer("test_dictation_microphone", (args: Record<string, unknown>) => ({ testing: Boolean(args.enabled), level: 0.01, error: null, remainingSeconds: 30 }));
    fake.answer("dictation_microphone_test_status", () => ({ testing: remaining > 0, level: 0.01, error: null, remainingSeconds: remaining }));
    render(<MicrophonePicker form="settings" active value={null} onChange={async () => {}} />);
    await advance(10);
    fireEvent.click(screen.getByRole("button", { name: "Test" }));
    await advance(2900);
    expect(screen.queryByText(/Your voice is quiet/)).toBeNull();
    await advance(200);
    expect(screen.getByText(/^Your voice is quiet on this input\. Move closer, or raise its input volume in .+\.$/)).toBeTruthy();
    remaining = 0;
    await advance(200);
    expect(screen.getByText("The test ended after 30 seconds.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Test" })).toBeTruthy();
  });
});
