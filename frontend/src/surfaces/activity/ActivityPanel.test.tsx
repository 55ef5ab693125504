// The activity panel on the fake transport: loading order, rejected events, the live
// request cards, durations and when "Clear history" may run.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../ipc/fake-transport";
import { setTransport } from "../../ipc/transport";
import { ActivityPanel } from "./ActivityPanel";
import { clearDisabled, shortOwner, statusWithDuration, usageLine } from "./activity";

const usage = (patch = {}) => ({ requests: 0, free_turns: 0, input_tokens: 0, output_tokens: 0, known_cost_usd: 0, unpriced_models: [], ...patch });
const snapshot = (patch = {}) => ({ entries: [], usage: usage(), requests: [], ...patch });
const entry = (patch = {}) => ({ id: "e1", kind: "ai", instruction: "Circle the total", status: "completed", timestamp: 1_000, finished_at: 3_500, detail: null, turn: 2, owner: null, request_id: null, details: [], ...patch });
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("activity rules", () => {
  it("shortens owners, adds durations and formats usage", () => {
    expect(shortOwner("editor")).toBe("Editor");
    expect(shortOwner("editor-0123456789")).toBe("Editor 456789");
    expect(statusWithDuration("completed", 1000, 3500)).toBe("completed · 2.5s");
    expect(statusWithDuration("running", 1000, null)).toBe("running");
    expect(usageLine(usage({ requests: 1200, input_tokens: 1234567, known_cost_usd: 0.0123, unpriced_models: ["a", "b"] }), "en-US")).toBe(
      "1,200 requests · 0 local turns · 1,234,567 input / 0 output tokens · $0.0123 known cost · Pricing unavailable for a, b",
    );
  });

  it("keeps Clear history off on a fresh install and on once a free turn counts", () => {
    expect(clearDisabled(null, false)).toBe(true);
    expect(clearDisabled(snapshot(), false)).toBe(true);
    expect(clearDisabled(snapshot({ usage: usage({ free_turns: 1 }) }), false)).toBe(false);
    expect(clearDisabled(snapshot({ usage: usage({ free_turns: 1 }) }), true)).toBe(true);
  });
});

describe("ActivityPanel", () => {
  it("lets an event that came first win over the answer of get_activity", async () => {
    const fake = installFakeTransport("activity");
    let answer: (v: unknown) => void = () => {};
    fake.answer("get_activity", () => new Promise((resolve) => (answer = resolve)));
    render(<ActivityPanel requests={[]} standalone />);
    await settle();
    expect(screen.getByRole("status", { name: "Loading activity…" })).toBeTruthy();
    act(() => fake.emit("activity-changed", snapshot({ entries: [entry({ instruction: "From the event" })] })));
    answer(snapshot({ entries: [entry({ instruction: "From the answer" })] }));
    await settle();
    expect(screen.getByText("From the event")).toBeTruthy();
    expect(screen.queryByText("From the answer")).toBeNull();
    expect(screen.getByText("completed · 2.5s")).toBeTruthy();
  });

  it("rejects an event with a status outside the schema and keeps the old snapshot", async () => {
    const fake = installFakeTransport("activity");
    fake.answer("get_activity", snapshot({ entries: [entry()] }));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<ActivityPanel requests={[]} standalone />);
    await settle();
    act(() => fake.emit("activity-changed", snapshot({ entries: [entry({ status: "exploded", instruction: "Bad" })] })));
    expect(screen.getByText("Circle the total")).toBeTruthy();
    expect(error.mock.calls[0][0]).toBe("Invalid activity event");
    error.mockRestore();
  });

  it("shows live requests with their owner, cancels them and reports the sentence", async () => {
    const fake = installFakeTransport("activity");
    fake.answer("get_activity", snapshot({ requests: [{ owner: "editor-0123456789", id: "r1", turn: 3, instruction: "", status: "transcribing", detail: null }] }));
    fake.answer("activity_cancel_request", () => {
      throw new Error("This request has already finished.");
    });
    render(<ActivityPanel requests={[]} standalone />);
    await settle();
    expect(screen.getByText("1 in flight")).toBeTruthy();
    expect(screen.getByText("Editor 456789")).toBeTruthy();
    expect(screen.getByText("Transcribing recording…")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel R3 in Editor 456789" }));
    await settle();
    expect(fake.calls.find(([c]) => c === "activity_cancel_request")?.[1]).toEqual({ owner: "editor-0123456789", id: "r1" });
    expect(screen.getByRole("alert").textContent).toBe("This request has already finished.");
    expect((screen.getByRole("button", { name: "Clear history" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("copies the debug report and says Copied", async () => {
    const fake = installFakeTransport("activity");
    fake.answer("get_activity", snapshot());
    render(<ActivityPanel requests={[]} standalone />);
    await settle();
    expect(screen.getByText("No activity yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Copy debug report" }));
    await settle();
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    expect(fake.commands()).toContain("copy_debug_report");
  });
});
