// The recording controls' store over a scripted bridge: polling after each answer and at
// once after an action, one action at a time, a failure's sentence for 4 s, and Delete's
// confirmation lapsing after 3 s.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ControlsStatus } from "../../records/video";
import type { RecordingControlsBridge } from "./bridge";
import { CONFIRM_MS, createRecordingControlsStore, FAILURE_MS, POLL_MS } from "./store";

const status = (over: Partial<ControlsStatus> = {}): ControlsStatus => ({
  phase: "recording",
  elapsedSeconds: 3,
  countdownRemaining: 0,
  countdown: 3,
  muted: false,
  microphone: true,
  microphoneLevel: 0.5,
  discarding: false,
  ...over,
});

function fakeBridge(over: Partial<RecordingControlsBridge> = {}) {
  const calls: string[] = [];
  const bridge: RecordingControlsBridge = {
    native: true,
    status: vi.fn(async () => status()),
    action: async (action, muted) => void calls.push(muted === undefined ? action : `${action} ${muted}`),
    startDragging: async () => null,
    ...over,
  };
  return { bridge, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the recording controls store", () => {
  it("polls every 250 ms after each answer and once more after an action", async () => {
    const { bridge, calls } = fakeBridge();
    const store = createRecordingControlsStore(bridge);
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.status?.phase).toBe("recording");
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(bridge.status).toHaveBeenCalledTimes(3);
    await store.send("mute", true);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["mute true"]);
    expect(bridge.status).toHaveBeenCalledTimes(4);
    stop();
    await vi.advanceTimersByTimeAsync(POLL_MS * 4);
    expect(bridge.status).toHaveBeenCalledTimes(4);
  });

  it("polls nothing outside the desktop app", async () => {
    const { bridge } = fakeBridge({ native: false });
    createRecordingControlsStore(bridge).start();
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(bridge.status).not.toHaveBeenCalled();
  });

  it("runs one action at a time and shows a failure's sentence for 4 s", async () => {
    let finish!: () => void;
    const { bridge, calls } = fakeBridge({
      action: (action) =>
        action === "pause"
          ? new Promise<void>((r) => (finish = r))
          : Promise.reject(new Error("The recording already stopped.")).finally(() => calls.push(action)),
    });
    const store = createRecordingControlsStore(bridge);
    store.start();
    const pausing = store.send("pause");
    await store.send("stop");
    finish();
    await pausing;
    expect(calls).toEqual([]);
    await store.send("stop");
    expect(store.state.failure).toEqual({ summary: "Couldn't stop", detail: "The recording already stopped." });
    await vi.advanceTimersByTimeAsync(FAILURE_MS - 1);
    expect(store.state.failure).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.state.failure).toBeNull();
  });

  it("deletes on the second click only while the confirmation lasts", async () => {
    const { bridge, calls } = fakeBridge();
    const store = createRecordingControlsStore(bridge);
    store.askDelete();
    expect(store.state.confirming).toBe(true);
    await vi.advanceTimersByTimeAsync(CONFIRM_MS);
    expect(store.state.confirming).toBe(false);
    store.askDelete();
    store.confirmDelete();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["discard"]);
    expect(store.state.confirming).toBe(false);
  });
});
