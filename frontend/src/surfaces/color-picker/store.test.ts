// The colour picker's store over a scripted bridge: a pick opened by the back end's
// event, drawn and announced; a later opening or the close outdating one in flight; bad
// pixels refused with their sentence; one pick at a time.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ColorPickerBridge, PickerInfo } from "./bridge";
import { createColorPickerStore, type PickerDisplay } from "./store";

const settle = async () => {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(100);
};

const info = (generation: number, pointer = { x: 10, y: 20 }): PickerInfo => ({ generation, width: 2, height: 1, pointer });
const pixels = () => new Uint8Array([1, 2, 3, 255, 4, 5, 6, 255]);

function fakeBridge(over: Partial<ColorPickerBridge> = {}) {
  const handlers = new Map<string, () => void>();
  const calls: string[] = [];
  let current: PickerInfo = info(1);
  const bridge: ColorPickerBridge = {
    info: async () => current,
    pixels: async () => pixels(),
    ready: async (generation) => void calls.push(`ready ${generation}`),
    cancel: async (generation) => void calls.push(`cancel ${generation}`),
    finish: async (generation, x, y) => void calls.push(`finish ${generation} ${x},${y}`),
    on: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    ...over,
  };
  return { bridge, calls, emit: (event: string) => handlers.get(event)?.(), pick: (next: PickerInfo) => (current = next) };
}

function display() {
  const shown: string[] = [];
  const port: PickerDisplay = { show: (_, w, h) => void shown.push(`${w}x${h}`), clear: () => void shown.push("clear") };
  return { port, shown };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the colour picker store", () => {
  it("draws the display, takes the pointer, says it is ready and takes the focus", async () => {
    const fake = fakeBridge();
    const screen = display();
    const focus = vi.fn();
    const store = createColorPickerStore(fake.bridge, screen.port, focus);
    store.start();
    await settle();
    expect(screen.shown).toEqual(["2x1"]);
    expect(store.state.session).toMatchObject({ generation: 1, width: 2, height: 1 });
    expect(store.state.pointer).toEqual({ x: 10, y: 20 });
    expect(fake.calls).toEqual(["ready 1"]);
    expect(focus).toHaveBeenCalledOnce();

    // The same pick opened again is not drawn twice; a new one is.
    fake.emit("color-picker-open");
    await settle();
    expect(screen.shown).toEqual(["2x1"]);
    fake.pick(info(2, { x: 1, y: 1 }));
    fake.emit("color-picker-open");
    await settle();
    expect(store.state.session?.generation).toBe(2);
    expect(fake.calls).toEqual(["ready 1", "ready 2"]);
  });

  it("drops a pick the close outdated while its pixels were on their way", async () => {
    let deliver!: (bytes: Uint8Array) => void;
    const fake = fakeBridge({ pixels: () => new Promise((r) => (deliver = r)) });
    const screen = display();
    const store = createColorPickerStore(fake.bridge, screen.port, () => {});
    store.start();
    await settle();
    fake.emit("color-picker-closed");
    deliver(pixels());
    await settle();
    expect(screen.shown).toEqual(["clear"]);
    expect(store.state.session).toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it("refuses pixels that do not fit the display, and is ready all the same", async () => {
    const fake = fakeBridge({ pixels: async () => new Uint8Array(3) });
    const store = createColorPickerStore(fake.bridge, display().port, () => {});
    store.start();
    await settle();
    expect(store.state.error).toBe("The display image could not be loaded. Press Escape to cancel and try again.");
    expect(fake.calls).toEqual(["ready 1"]);
  });

  it("picks one pixel at a time, cancels with the generation, and zooms within its bounds", async () => {
    let finish!: () => void;
    const fake = fakeBridge({ finish: (g, x, y) => new Promise((r) => (finish = () => (fake.calls.push(`finish ${g} ${x},${y}`), r(null)))) });
    const store = createColorPickerStore(fake.bridge, display().port, () => {});
    store.start();
    await settle();
    const first = store.pick({ x: 1, y: 0 });
    expect(store.state.finishing).toBe(true);
    await store.pick({ x: 0, y: 0 });
    finish();
    await first;
    expect(fake.calls).toEqual(["ready 1", "finish 1 1,0"]);
    expect(store.state.finishing).toBe(false);
    store.cancel();
    await settle();
    expect(fake.calls.at(-1)).toBe("cancel 1");
    for (let i = 0; i < 40; i++) store.zoomBy(-1);
    expect(store.state.zoom).toBe(32);
  });
});
