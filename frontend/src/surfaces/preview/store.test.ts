// A preview card's store over a scripted bridge: the update that beats the load, the
// back end's hover, drag and leave events, the first paint with the library hint, the
// dismiss that fails back into place, the swipe, and the pinned card's wheel.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PreviewBridge } from "../../ipc/preview";
import type { PreviewContent } from "../../records/capture";
import { LIBRARY_HINT_KEY } from "./rules";
import { createPreparedPreviewStore, createPreviewStore } from "./store";

const image: PreviewContent = { kind: "image", id: "p1", data_url: "data:image/png;base64,AA", width: 2, height: 2, is_full_page: undefined };
const text: PreviewContent = { kind: "text", id: "p1", text: "words" };

function fakeBridge(over: Partial<Record<keyof PreviewBridge, unknown>> = {}) {
  const handlers: Record<string, (value: never) => void> = {};
  const on = (name: string) => async (handler: (value: never) => void) => {
    handlers[name] = handler;
    return () => delete handlers[name];
  };
  const calls: string[] = [];
  const bridge = {
    get: vi.fn(async () => image),
    notice: async () => null,
    action: vi.fn(async (_: string, action: string) => void calls.push(action)),
    share: async () => true,
    saveFolder: async () => "Pictures",
    ready: async () => void calls.push("ready"),
    entering: async () => void calls.push("entering"),
    prepared: async () => void calls.push("prepared"),
    startDragging: async () => null,
    resizePin: vi.fn(async (_: string, delta: number) => void calls.push(`resize ${delta}`)),
    subscribeCapture: on("preview-updated"),
    subscribeHover: on("preview-hovered"),
    subscribe: on("preview-dragging"),
    subscribeLeave: on("preview-leave"),
    subscribeAssignment: on("preview-assigned"),
    ...over,
  } as unknown as PreviewBridge;
  const emit = (name: string, ...value: unknown[]) => (handlers[name] as (...v: unknown[]) => void)?.(...value);
  return { bridge, calls, emit };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("a preview card's store", () => {
  it("keeps an update that arrived before the load, and follows hover, drag and leave", async () => {
    let load!: (c: PreviewContent) => void;
    const fake = fakeBridge({ get: () => new Promise((r) => (load = r)) });
    const store = createPreviewStore(fake.bridge, { id: "p1", pinned: false });
    store.start();
    await settle();
    fake.emit("preview-updated", { ...image, id: "other" });
    fake.emit("preview-updated", text);
    load(image);
    await settle();
    expect(store.state.content).toEqual(text);
    expect(store.hovered()).toBe(false);
    store.setWebHover(true);
    expect(store.hovered()).toBe(true);
    fake.emit("preview-hovered", false);
    expect(store.hovered()).toBe(false);
    fake.emit("preview-dragging", true);
    expect(store.state.dragging).toBe(true);
    fake.emit("preview-leave");
    expect(store.state).toMatchObject({ leaving: true, offset: 240 });
  });

  it("says it drew once, slides in, and shows the library hint on the first three cards only", async () => {
    for (let card = 1; card <= 4; card++) {
      const fake = fakeBridge({ get: async () => text });
      const store = createPreviewStore(fake.bridge, { id: "p1", pinned: false });
      const stop = store.start();
      await settle();
      store.painted();
      expect(fake.calls).toEqual(["ready", "entering"]);
      expect(store.state.entered).toBe(true);
      expect(store.state.hint).toBe(card <= 3 ? "Kept in your library" : null);
      await vi.advanceTimersByTimeAsync(2500);
      expect(store.state.hint).toBeNull();
      stop();
    }
    expect(localStorage.getItem(LIBRARY_HINT_KEY)).toBe("3");
  });

  it("slides a dismissed card out, and back when the dismiss fails; a copy says so for 2 s", async () => {
    const fake = fakeBridge({
      action: async (_: string, action: string) => {
        if (action === "dismiss") throw new Error("The card is already gone.");
      },
    });
    const store = createPreviewStore(fake.bridge, { id: "p1", pinned: false });
    store.start();
    await settle();
    const dismissing = store.run("dismiss");
    expect(store.state).toMatchObject({ leaving: true, busy: true });
    await dismissing;
    expect(store.state).toMatchObject({ leaving: false, busy: false, error: "The card is already gone." });
    await store.run("copy");
    expect(store.state.status).toBe("Copied");
    await vi.advanceTimersByTimeAsync(2000);
    expect(store.state.status).toBeNull();
  });

  it("follows a swipe to the right and dismisses past 70 px; a move left drags the image out", async () => {
    const fake = fakeBridge();
    const store = createPreviewStore(fake.bridge, { id: "p1", pinned: false });
    store.start();
    await settle();
    expect(store.press(100, 100)).toBe(true);
    store.movePress(130, 101);
    expect(store.state.offset).toBe(30);
    store.releasePress();
    expect(store.state.offset).toBe(0);
    store.press(100, 100);
    store.movePress(110, 100);
    store.movePress(180, 100);
    store.releasePress();
    await settle();
    expect(fake.calls).toContain("dismiss");

    const drag = fakeBridge();
    const card = createPreviewStore(drag.bridge, { id: "p1", pinned: false });
    card.start();
    await settle();
    card.press(100, 100);
    expect(card.movePress(90, 100)).toBe("drag");
    await settle();
    expect(drag.calls).toContain("drag");
    expect(card.pressing()).toBe(false);
  });

  it("resizes a pinned card with one call in flight and fades it with the vertical wheel", async () => {
    let answer!: () => void;
    const fake = fakeBridge({ resizePin: vi.fn(() => new Promise<void>((r) => (answer = r))) });
    const store = createPreviewStore(fake.bridge, { id: "p1", pinned: true });
    store.start();
    await settle();
    store.wheel(10, 0);
    await vi.advanceTimersByTimeAsync(20);
    store.wheel(5, 0);
    store.wheel(7, 1);
    await vi.advanceTimersByTimeAsync(20);
    expect(fake.bridge.resizePin).toHaveBeenCalledTimes(1);
    answer();
    await vi.advanceTimersByTimeAsync(20);
    expect(vi.mocked(fake.bridge.resizePin).mock.calls.map(([, delta]) => delta)).toEqual([10, 12]);
    store.wheel(0, 100);
    expect(store.state.opacity).toBeCloseTo(0.8);
  });

  it("takes the first card assigned to a prepared window only", async () => {
    const fake = fakeBridge();
    const prepared = createPreparedPreviewStore(fake.bridge);
    prepared.start();
    await settle();
    expect(fake.calls).toEqual(["prepared"]);
    fake.emit("preview-assigned", "p1", text);
    fake.emit("preview-assigned", "p2");
    expect(prepared.state.assigned).toEqual({ id: "p1", content: text });
  });
});
