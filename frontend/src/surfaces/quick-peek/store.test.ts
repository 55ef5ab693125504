// The quick preview's store over a scripted bridge: what it shows for each answer, and
// that the window's "ready" goes once, when there is something drawn.
import { describe, expect, it, vi } from "vitest";
import type { PreviewContent } from "../../records/capture";
import type { QuickPeekBridge } from "./bridge";
import { createQuickPeekStore } from "./store";

const settle = () => new Promise((r) => setTimeout(r, 0));

function bridge(get: () => Promise<PreviewContent>) {
  const fake = { get: vi.fn(get), ready: vi.fn(async () => null) } satisfies QuickPeekBridge;
  return fake;
}

const image: PreviewContent = { kind: "image", id: "q", data_url: "data:image/png;base64,AA", width: 2, height: 2, is_full_page: undefined };

describe("the quick preview store", () => {
  it.each([
    ["text", { kind: "text", id: "q", text: "hello" } as PreviewContent],
    ["a colour", { kind: "color", id: "q", hex: "#102030", rgb: { r: 16, g: 32, b: 48 } } as PreviewContent],
  ])("shows %s and is ready at once, once", async (_, content) => {
    const fake = bridge(async () => content);
    const store = createQuickPeekStore(fake, "q");
    store.start();
    await settle();
    expect(fake.get).toHaveBeenCalledWith("q");
    expect(store.state).toEqual({ content, error: null });
    store.drawn();
    expect(fake.ready).toHaveBeenCalledTimes(1);
  });

  it("waits for the picture to draw, or says it could not", async () => {
    const fake = bridge(async () => image);
    const store = createQuickPeekStore(fake, "q");
    store.start();
    await settle();
    expect(store.state.content).toEqual(image);
    expect(fake.ready).not.toHaveBeenCalled();
    store.failed();
    expect(store.state.error).toBe("This preview could not be displayed.");
    store.drawn();
    expect(fake.ready).toHaveBeenCalledTimes(1);
  });

  it("says why nothing shows: no id, or a failed load", async () => {
    const none = bridge(async () => image);
    const missing = createQuickPeekStore(none, null);
    missing.start();
    expect(missing.state.error).toBe("This preview is no longer available.");
    expect(none.get).not.toHaveBeenCalled();
    expect(none.ready).toHaveBeenCalledTimes(1);

    const failing = bridge(() => Promise.reject(new Error("gone")));
    const store = createQuickPeekStore(failing, "q");
    store.start();
    await settle();
    expect(store.state.error).toBe("This preview could not be loaded.");
    expect(failing.ready).toHaveBeenCalledTimes(1);
  });

  it("drops an answer that arrives after the window stopped", async () => {
    let answer!: (c: PreviewContent) => void;
    const fake = bridge(() => new Promise((r) => (answer = r)));
    const store = createQuickPeekStore(fake, "q");
    const stop = store.start();
    stop();
    answer(image);
    await settle();
    expect(store.state.content).toBeNull();
  });
});
