// The shortcut recorder's and the banner's stores over a scripted bridge: recording
// mode waits for the row's listeners, a recorded binding is saved (Escape is not) and
// recording mode switched off, one row records at a time, the back end's errors reach
// the row only while it records, and the banner follows "shortcut-problems-changed"
// and its retry.
import { describe, expect, it, vi } from "vitest";
import { STILL_UNAVAILABLE } from "./shortcutRecorder";
import { createBannerStore, createRecorderStore, type ShortcutBridge } from "./shortcutStore";

const V = { key_code: 9, modifiers: 0, key_label: "V" };
const ESCAPE = { key_code: 53, modifiers: 0, key_label: "Escape" };
const problem = { action: "capture_area", binding: V, message: "taken", help: null };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeBridge(over: Partial<ShortcutBridge> = {}) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: ShortcutBridge = {
    native: true,
    setRecording: vi.fn(async (_active: boolean, listening: Promise<unknown>) => void (await listening)),
    finishRecording: vi.fn(async () => {}),
    on: async (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    problems: vi.fn(async () => [problem]),
    retry: vi.fn(async () => [problem]),
    openSettings: vi.fn(async () => null),
    ...over,
  };
  const emit = (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload));
  return { bridge, emit };
}

function recorder(bridge: ShortcutBridge) {
  const store = createRecorderStore(bridge);
  const handlers = { save: vi.fn(async () => null), onError: vi.fn() };
  store.setHandlers(handlers);
  return { store, ...handlers, stop: store.start() };
}

describe("the shortcut recorder store", () => {
  it.each([
    ["a binding is saved", V, [[V]]],
    ["Escape cancels", ESCAPE, []],
    ["none cancels", null, []],
  ])("switches recording on once listening, and off when recorded: %s", async (_, recorded, saved) => {
    const { bridge, emit } = fakeBridge();
    const { store, save } = recorder(bridge);
    store.record();
    expect(store.state.phase).toBe("preparing");
    await settle();
    expect(store.state.phase).toBe("recording");
    emit("shortcut-recorded", recorded);
    expect(store.state.phase).toBe("idle");
    expect(bridge.finishRecording).toHaveBeenCalledTimes(1);
    expect(save.mock.calls).toEqual(saved);
  });

  it("lets one row record at a time, and hears the back end only while recording", async () => {
    const { bridge, emit } = fakeBridge();
    const first = recorder(bridge);
    const second = recorder(bridge);
    emit("shortcut-recording-error", "ignored while idle");
    expect(first.onError).not.toHaveBeenCalled();
    first.store.record();
    await settle();
    second.store.record();
    expect(first.store.state.phase).toBe("idle");
    await settle();
    emit("shortcut-recording-error", "The keyboard could not be grabbed.");
    expect(second.onError).toHaveBeenCalledWith("The keyboard could not be grabbed.");
    expect(second.store.state.phase).toBe("idle");
    emit("shortcut-recorded", { key_code: "nine" });
    expect(first.save).not.toHaveBeenCalled();
    expect(second.save).not.toHaveBeenCalled();
  });

  it("reports a refused switch, and a malformed binding while recording", async () => {
    const refused = fakeBridge({ setRecording: vi.fn(async () => Promise.reject(new Error("Recording is not available."))) });
    const a = recorder(refused.bridge);
    a.store.record();
    await settle();
    expect(a.store.state.phase).toBe("idle");
    expect(a.onError).toHaveBeenCalledWith("Recording is not available.");

    const { bridge, emit } = fakeBridge();
    const b = recorder(bridge);
    b.store.record();
    await settle();
    emit("shortcut-recorded", { key_code: "nine" });
    expect(b.store.state.phase).toBe("idle");
    expect(b.onError).toHaveBeenCalledTimes(1);
    expect(b.save).not.toHaveBeenCalled();
  });
});

describe("the unavailable-shortcut banner store", () => {
  it("reads the problems, follows their event, and says what a retry left", async () => {
    const { bridge, emit } = fakeBridge();
    const store = createBannerStore(bridge);
    const stop = store.start();
    await settle();
    expect(store.state.problems).toEqual([problem]);
    emit("shortcut-problems-changed", []);
    expect(store.state.problems).toEqual([]);
    await store.retry();
    expect(store.state).toEqual({ problems: [problem], trying: false, note: STILL_UNAVAILABLE });
    stop();
    emit("shortcut-problems-changed", []);
    expect(store.state.problems).toEqual([problem]);
  });

  it("shows a failed retry's or opening's sentence", async () => {
    const { bridge } = fakeBridge({
      retry: vi.fn(async () => Promise.reject(new Error("The shortcuts could not be registered."))),
      openSettings: vi.fn(async () => Promise.reject(new Error("No keyboard settings here."))),
    });
    const store = createBannerStore(bridge);
    store.start();
    await store.retry();
    expect(store.state.note).toBe("The shortcuts could not be registered.");
    await store.openSettings();
    expect(store.state.note).toBe("No keyboard settings here.");
  });
});
