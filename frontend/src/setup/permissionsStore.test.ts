// The permissions panel's store over a scripted bridge: overlapping reads skipped, a poll
// every 2 s, a request's failure shown with the record read again after it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPermissionsStore, POLL_MS, type PermissionsBridge } from "./permissionsStore";

const record = { screen: "granted", accessibility: "not_granted", keyboard_shortcuts: "granted", event_posting: "granted", microphone: "granted" };

function fakeBridge(over: Partial<PermissionsBridge> = {}): PermissionsBridge {
  return { native: true, read: vi.fn(async () => record), request: vi.fn(async () => null), ...over };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the permissions store", () => {
  it("skips a read while one is on its way and polls every 2 s until stopped", async () => {
    let answer: (v: unknown) => void = () => {};
    const bridge = fakeBridge({ read: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    const store = createPermissionsStore(bridge);
    const stop = store.start();
    void store.read();
    expect(bridge.read).toHaveBeenCalledTimes(1);
    answer(record);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.record?.accessibility).toBe("not_granted");
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(bridge.read).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(bridge.read).toHaveBeenCalledTimes(2);
  });

  it("shows a request's failure, forgets the row asked for, and reads the record again", async () => {
    const bridge = fakeBridge({ request: vi.fn(async () => Promise.reject(new Error("The settings could not open."))) });
    const store = createPermissionsStore(bridge);
    await store.request("accessibility");
    expect(store.state).toMatchObject({ requesting: null, asked: null, requestError: "The settings could not open." });
    expect(bridge.read).toHaveBeenCalledTimes(1);
    bridge.request = vi.fn(async () => null);
    await store.request("accessibility");
    expect(store.state).toMatchObject({ asked: "accessibility", requestError: null });
  });
});
