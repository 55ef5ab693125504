// The settings' Ostrand import store over a fake bridge: availability is read once per
// start, the scope sent follows what is there, and a failed import goes to the page's
// error line.
import { describe, expect, it, vi } from "vitest";
import type { OstrandBridge } from "../../ipc/ostrand";
import { createOstrandStore } from "./ostrandStore";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const bridge = (clipboard: boolean, library_items: number, over: Partial<OstrandBridge> = {}): OstrandBridge => ({
  available: vi.fn(async () => ({ clipboard, library_items })),
  importOstrand: vi.fn(async () => ({ message: "Imported 3 items." }) as never),
  ...over,
});

describe("the Ostrand import store", () => {
  it.each([
    ["both: the chosen scope", true, 2, "clipboard", "clipboard"],
    ["a library only", false, 2, "clipboard", "clipboard_and_library"],
    ["a clipboard history only", true, 0, "clipboard_and_library", "clipboard"],
  ] as const)("sends %s", async (_, clipboard, items, chosen, sent) => {
    const b = bridge(clipboard, items);
    const store = createOstrandStore(b);
    store.start();
    await settle();
    store.choose(chosen);
    await store.run();
    expect(b.available).toHaveBeenCalledTimes(1);
    expect(b.importOstrand).toHaveBeenCalledWith(sent);
    expect(store.state).toMatchObject({ message: "Imported 3 items.", busy: false });
  });

  it("hands a failed import to the page and shows nothing when the read fails", async () => {
    const showError = vi.fn();
    const failure = new Error("Ostrand's library could not be read.");
    const store = createOstrandStore(bridge(true, 1, { importOstrand: vi.fn(async () => Promise.reject(failure)) }), showError);
    store.start();
    await settle();
    await store.run();
    expect(showError).toHaveBeenCalledWith(failure);
    expect(store.state.busy).toBe(false);

    const unread = createOstrandStore(bridge(true, 1, { available: vi.fn(async () => Promise.reject(new Error("no"))) }));
    unread.start();
    await settle();
    expect(unread.state.availability).toBeNull();
  });
});
