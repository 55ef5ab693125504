// The activity store over a scripted bridge: the event that came first wins over the
// answer, Clear history replacing the snapshot, "Copied" lapsing after 1.6 s, and the
// sentences of failed commands and of a failed registration.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActivityBridge } from "./bridge";
import { COPIED_MS, createActivityStore } from "./store";

const usage = { requests: 0, free_turns: 0, input_tokens: 0, output_tokens: 0, known_cost_usd: 0, unpriced_models: [] };
const entry = (instruction: string) => ({ id: instruction, kind: "ai", instruction, status: "completed", timestamp: 1, details: [] });
const snapshot = (...instructions: string[]) => ({ entries: instructions.map(entry), usage, requests: [] });

function fakeBridge(over: Partial<ActivityBridge> = {}) {
  let handler: ((payload: unknown) => void) | null = null;
  let answer: (value: unknown) => void = () => {};
  const bridge: ActivityBridge = {
    native: true,
    get: () => new Promise((resolve) => (answer = resolve)),
    clear: async () => snapshot(),
    copyReport: async () => null,
    cancel: async () => {
      throw new Error("This request has already finished.");
    },
    on: async (_, h) => {
      handler = h;
      return () => (handler = null);
    },
    ...over,
  };
  return { bridge, emit: (payload: unknown) => handler?.(payload), answer: (value: unknown) => answer(value) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the activity store", () => {
  it("keeps an event that came before the answer, and takes later events", async () => {
    const fake = fakeBridge();
    const store = createActivityStore(fake.bridge);
    store.start();
    await settle();
    fake.emit(snapshot("from the event"));
    fake.answer(snapshot("from the answer"));
    await settle();
    expect(store.state.snapshot?.entries.map((e) => e.instruction)).toEqual(["from the event"]);
    fake.emit(snapshot("later"));
    expect(store.state.snapshot?.entries.map((e) => e.instruction)).toEqual(["later"]);
  });

  it("clears the history into the answered snapshot, and says Copied for 1.6 s", async () => {
    const fake = fakeBridge();
    const store = createActivityStore(fake.bridge);
    store.start();
    fake.answer(snapshot("old"));
    await settle();
    const clearing = store.clear();
    expect(store.state.clearing).toBe(true);
    await clearing;
    expect(store.state).toMatchObject({ clearing: false, error: null, snapshot: { entries: [] } });
    await store.copyReport();
    expect(store.state.copied).toBe(true);
    await vi.advanceTimersByTimeAsync(COPIED_MS);
    expect(store.state.copied).toBe(false);
  });

  it("shows the sentence of a failed command and of a failed registration", async () => {
    const fake = fakeBridge();
    const store = createActivityStore(fake.bridge);
    store.start();
    await store.cancel("editor-1", "r1");
    expect(store.state.error).toBe("This request has already finished.");
    await store.copyReport();
    expect(store.state.error).toBeNull();

    const refused = createActivityStore(fakeBridge({ on: () => Promise.reject(new Error("The window closed.")) }).bridge);
    refused.start();
    await settle();
    expect(refused.state.error).toBe("The window closed.");
  });

  it("asks nothing outside the desktop app", async () => {
    const get = vi.fn(async () => snapshot());
    createActivityStore(fakeBridge({ native: false, get }).bridge).start();
    await settle();
    expect(get).not.toHaveBeenCalled();
  });
});
