// The speech model list's store over a scripted bridge: "speech-models-changed" outdates
// a read on its way, a download started for another model selects it once it finishes,
// and a failed download is forgotten with its sentence shown.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SpeechModel } from "../records/setup";
import { createSpeechStore, type SpeechBridge } from "./speechStore";

const model = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  display_name: id,
  expected_bytes: 1,
  backend_available: true,
  installed: false,
  ready: false,
  downloading: false,
  verifying: false,
  fraction: 0,
  runtime_state: "idle",
  error: null,
  model_state: "missing",
  error_kind: null,
  ...over,
});
const catalogue = (cohere: Record<string, unknown> = {}) => ({
  selected_model: "whisper-base.en",
  models: [model("whisper-base.en", { installed: true, ready: true }), model("cohere-q4", cohere)],
});

function fakeBridge(over: Partial<SpeechBridge> = {}) {
  let changed: (payload: unknown) => void = () => {};
  const bridge: SpeechBridge = {
    native: true,
    models: vi.fn(async () => catalogue()),
    command: vi.fn(async () => null),
    onChanged: (handler) => ((changed = handler), () => {}),
    ...over,
  };
  return { bridge, send: (payload: unknown) => changed(payload) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the speech model store", () => {
  it("lets an event outdate a read on its way", async () => {
    let answer: (v: unknown) => void = () => {};
    const { bridge, send } = fakeBridge({ models: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    const store = createSpeechStore(bridge);
    store.start();
    store.watch();
    send(catalogue({ downloading: true }));
    answer(catalogue());
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.catalogue?.models[1].downloading).toBe(true);
  });

  it("selects a model downloaded for the selection once, and forgets a failed download", async () => {
    const { bridge, send } = fakeBridge();
    const store = createSpeechStore(bridge);
    store.start();
    const cohere = catalogue().models[1] as SpeechModel;
    await store.run(cohere, "download", "whisper-base.en", async () => null);
    expect(bridge.command).toHaveBeenCalledWith("download", "cohere-q4");
    expect(store.finishedDownload()).toBeNull(); // not installed yet
    send(catalogue({ installed: true, ready: true }));
    expect(store.finishedDownload()).toBe("cohere-q4");
    expect(store.finishedDownload()).toBeNull();

    bridge.command = vi.fn(async () => Promise.reject(new Error("The download failed.")));
    await store.run(cohere, "retry_download", "whisper-base.en", async () => null);
    send(catalogue({ installed: true, ready: true }));
    expect(store.finishedDownload()).toBeNull();
    expect(store.state).toMatchObject({ busy: false, error: "The download failed." });
  });
});
