// The tour's store over a scripted bridge: a late settings answer loses to a newer
// "settings-changed", an unreadable event is dropped, the readiness polled only while
// watched, and a failed finish kept with its sentence.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FRESH_SETTINGS_RECORD } from "../settings/store";
import type { TourBridge } from "./bridge";
import { createTourStore, READINESS_MS, SETTINGS_UNAVAILABLE } from "./store";

const permissions = { screen: "granted", accessibility: "granted", keyboard_shortcuts: "granted", event_posting: "granted", microphone: "granted" };
const speech = { ready: true, downloading: false, error: null };

function fakeBridge(over: Partial<TourBridge> = {}) {
  let event: (payload: unknown) => void = () => {};
  const bridge: TourBridge = {
    native: true,
    settings: async () => FRESH_SETTINGS_RECORD,
    setSetting: async (key, value) => ({ ...FRESH_SETTINGS_RECORD, [key]: value }),
    permissions: vi.fn(async () => permissions),
    speech: async () => speech,
    finish: vi.fn(async () => null),
    onSettings: async (handler) => ((event = handler), () => {}),
    ...over,
  };
  return { bridge, send: (payload: unknown) => event(payload) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the tour's store", () => {
  it("keeps the newer of a late answer and a settings-changed event, and drops an unreadable one", async () => {
    let answer: (v: unknown) => void = () => {};
    const { bridge, send } = fakeBridge({ settings: () => new Promise((resolve) => (answer = resolve)) });
    const store = createTourStore(bridge);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    send({ ...FRESH_SETTINGS_RECORD, launch_at_login: true });
    answer(FRESH_SETTINGS_RECORD);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.settings?.launch_at_login).toBe(true);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    send({ launch_at_login: "yes" });
    expect(store.state.settings?.launch_at_login).toBe(true);
    expect(error).toHaveBeenCalledWith("Invalid settings-changed event");
    error.mockRestore();
  });

  it("says when the settings cannot be read, and saves one setting from the answer", async () => {
    const { bridge } = fakeBridge({ settings: async () => Promise.reject(new Error("gone")) });
    const store = createTourStore(bridge);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state).toMatchObject({ settings: null, settingsError: SETTINGS_UNAVAILABLE });
    await store.save("launch_at_login", true);
    expect(store.state.settings?.launch_at_login).toBe(true);
  });

  it("polls the readiness every 2 s only while it is watched", async () => {
    const { bridge } = fakeBridge();
    const store = createTourStore(bridge);
    const stop = store.watchReadiness();
    await vi.advanceTimersByTimeAsync(READINESS_MS * 2);
    expect(bridge.permissions).toHaveBeenCalledTimes(3);
    expect(store.state.readiness).toMatchObject({ speech: { ready: true }, error: null });
    stop();
    await vi.advanceTimersByTimeAsync(READINESS_MS * 2);
    expect(bridge.permissions).toHaveBeenCalledTimes(3);
  });

  it("keeps a failed finish's sentence and sends the finish once at a time", async () => {
    const { bridge } = fakeBridge({ finish: vi.fn(async () => Promise.reject(new Error("The library could not open."))) });
    const store = createTourStore(bridge);
    const first = store.finish();
    await store.finish();
    await first;
    expect(bridge.finish).toHaveBeenCalledTimes(1);
    expect(store.state).toMatchObject({ finishing: false, failure: "The library could not open." });
  });
});
