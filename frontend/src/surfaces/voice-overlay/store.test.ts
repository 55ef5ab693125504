// The voice overlay's store over a scripted bridge: the polled frame, one "ready" per
// take (asked again after a refusal), and one "shown" per ready take once it was drawn.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VoiceOverlayBridge } from "./bridge";
import { createVoiceOverlayStore, POLL_MS } from "./store";

const frame = (take_id: string) => ({ take_id, width: 100, height: 50, trail: [], selection: null, shape: "rectangle" });

function fakeBridge(frames: unknown[], refuseReady = 0) {
  const calls: string[] = [];
  let refusals = refuseReady;
  const bridge: VoiceOverlayBridge = {
    frame: async () => (frames.length > 1 ? frames.shift() : frames[0]),
    ready: async (take) => {
      calls.push(`ready ${take}`);
      if (refusals-- > 0) throw new Error("not now");
    },
    shown: async (take) => void calls.push(`shown ${take}`),
  };
  return { bridge, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the voice overlay store", () => {
  it("announces each take once, and asks again after a refused announcement", async () => {
    const { bridge, calls } = fakeBridge([frame("a"), frame("a"), frame("a"), frame("b")], 1);
    const store = createVoiceOverlayStore(bridge);
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(POLL_MS * 5);
    expect(calls).toEqual(["ready a", "ready a", "ready b"]);
    expect(store.state.frame?.take_id).toBe("b");
    stop();
  });

  it("takes a frame that fails its check, or a failed poll, as none", async () => {
    const answers: unknown[] = [frame("a"), { width: -1 }];
    const bridge: VoiceOverlayBridge = {
      frame: async () => {
        const next = answers.shift();
        if (next === undefined) throw new Error("gone");
        return next;
      },
      ready: async () => null,
      shown: async () => null,
    };
    const store = createVoiceOverlayStore(bridge);
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.frame?.take_id).toBe("a");
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(store.state.frame).toBeNull();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(store.state.frame).toBeNull();
    stop();
  });

  it("says a take is shown once, and only after the back end took it as ready", async () => {
    const { bridge, calls } = fakeBridge([frame("a")]);
    const store = createVoiceOverlayStore(bridge);
    store.drawn(frame("a") as never);
    await vi.advanceTimersByTimeAsync(60);
    expect(calls).toEqual([]);
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(0);
    const current = store.state.frame!;
    store.drawn(current);
    await vi.advanceTimersByTimeAsync(60);
    store.drawn(current);
    await vi.advanceTimersByTimeAsync(60);
    expect(calls).toEqual(["ready a", "shown a"]);
    stop();
  });
});
