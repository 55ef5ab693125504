// The video window's store over a scripted bridge: the status polled after each answer,
// a poll's reply dropped when an action ran meanwhile, one action at a time with its
// failure shown, the first display standing in for none, and the input tests turned off
// when the window goes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_OPTIONS, type Sources, type Status } from "../../records/video";
import type { VideoBridge } from "./bridge";
import { CAMERA_MS, createVideoStore, POLL_MS, SAMPLE_MESSAGE } from "./store";

const status = (over: Partial<Status> = {}): Status => ({
  phase: "idle",
  elapsedSeconds: 0,
  countdownRemaining: 0,
  microphoneLevel: 0,
  muted: false,
  microphoneTesting: false,
  cameraTesting: false,
  cameraPreview: null,
  discarding: false,
  reason: null,
  error: null,
  result: null,
  options: DEFAULT_OPTIONS,
  ...over,
});

const sources: Sources = {
  windowAudioScope: undefined,
  displays: [{ id: 7, name: "Built-in", x: 0, y: 0, width: 1920, height: 1080 }],
  windows: [],
  microphones: [],
  cameras: [],
};

function fakeBridge(over: Partial<VideoBridge> = {}) {
  const calls: string[] = [];
  const bridge: VideoBridge = {
    native: true,
    status: vi.fn(async () => status()),
    sources: async () => sources,
    configure: async (options) => (calls.push(`configure ${options.target}`), status({ options })),
    control: async (action) => void calls.push(action),
    selectArea: async () => ({ region: { x: 1, y: 2, width: 30, height: 40 }, displayId: 7 }),
    test: async (kind, enabled) => (calls.push(`test ${kind} ${enabled}`), status()),
    start: async (options) => void calls.push(`start display ${options.displayId}`),
    cameraPermission: vi.fn(async () => "granted"),
    discard: async () => status(),
    exportVideo: async () => null,
    drag: async () => null,
    reveal: async () => null,
    openLibrary: async () => null,
    ...over,
  };
  return { bridge, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the video window's store", () => {
  it("polls after each answer, asks for the camera every 2 s, and stops both and the tests when it ends", async () => {
    const { bridge, calls } = fakeBridge();
    const store = createVideoStore(bridge);
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.status?.phase).toBe("idle");
    expect(store.state.camera).toBe("granted");
    await vi.advanceTimersByTimeAsync(CAMERA_MS);
    expect(bridge.status).toHaveBeenCalledTimes(1 + CAMERA_MS / POLL_MS);
    expect(bridge.cameraPermission).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(CAMERA_MS * 2);
    expect(bridge.status).toHaveBeenCalledTimes(1 + CAMERA_MS / POLL_MS);
    expect(bridge.cameraPermission).toHaveBeenCalledTimes(2);
    expect(calls).toEqual(["test microphone false", "test camera false"]);
  });

  it("drops a poll's reply when an action ran while it was on its way", async () => {
    let answer: (s: Status) => void = () => {};
    const { bridge } = fakeBridge({ status: vi.fn(() => new Promise<Status>((resolve) => (answer = resolve))) });
    const store = createVideoStore(bridge);
    store.start();
    const recording = status({ phase: "recording", options: { ...DEFAULT_OPTIONS, target: "window" } });
    await store.configure(recording.options);
    answer(status({ phase: "idle" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.status?.options.target).toBe("window");
  });

  it("runs one action at a time, records on the first display when none is chosen, and shows a failure", async () => {
    const { bridge, calls } = fakeBridge({ control: async () => Promise.reject(new Error("The recorder stopped.")) });
    const store = createVideoStore(bridge);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    const first = store.record();
    expect(store.state.busy).toBe(true);
    await store.selectArea(); // refused while Record runs
    await first;
    expect(calls).toEqual(["start display 7"]);
    await store.control("stop");
    expect(store.state).toMatchObject({ busy: false, error: "The recorder stopped." });
    await store.selectArea();
    expect(calls).toEqual(["start display 7", "configure area"]);
    expect(store.state.error).toBeNull();
  });

  it("says where recording works outside the desktop app, and asks the back end nothing", async () => {
    const { bridge } = fakeBridge({ native: false });
    const store = createVideoStore(bridge);
    store.start();
    await store.record();
    expect(store.state.error).toBe(SAMPLE_MESSAGE);
    expect(bridge.status).not.toHaveBeenCalled();
    expect(bridge.cameraPermission).not.toHaveBeenCalled();
  });
});
