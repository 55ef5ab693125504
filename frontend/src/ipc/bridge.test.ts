import { afterEach, describe, expect, it, vi } from "vitest";
import { errorMessage, FALLBACK_MESSAGE, invoke, isNative, listen, listenUntilDisposed, RecordValidationError } from "./bridge";
import { setTransport, type EventRecord, type Transport } from "./transport";

// A transport whose listen registrations complete when the test says so.
function fakeTransport() {
  const handlers = new Map<number, (m: EventRecord) => void>();
  const calls: [string, Record<string, unknown>][] = [];
  let nextId = 1;
  const gates: (() => void)[] = [];
  const t: Transport & { emit(id: number, payload: unknown): void; open(): void } = {
    label: "library",
    async invoke(command, args) {
      calls.push([command, args]);
      if (command === "shell:event.listen") {
        await new Promise<void>((resolve) => gates.push(resolve));
        return nextId++;
      }
      if (command === "fails") throw "  The folder is gone  ";
      return null;
    },
    onMessage(id, handler) {
      handlers.set(id, handler);
      return () => handlers.delete(id);
    },
    ready: () => Promise.resolve(),
    emit(id, payload) {
      handlers.get(id)?.({ event: "e", id, payload });
    },
    open() {
      gates.splice(0).forEach((g) => g());
    },
  };
  return { t, calls, handlers };
}

afterEach(() => setTransport(null));

describe("errorMessage", () => {
  it.each([
    ["   ", FALLBACK_MESSAGE],
    ["  The folder is gone  ", "The folder is gone"],
    [new Error(" boom "), "boom"],
    [new Error("  "), FALLBACK_MESSAGE],
    [{ message: " from object " }, "from object"],
    [{ message: 5 }, FALLBACK_MESSAGE],
    [null, FALLBACK_MESSAGE],
    [new RecordValidationError("x"), `Quorbit received data it didn't expect. ${FALLBACK_MESSAGE}`],
  ])("%o gives %s", (error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
  it("uses the caller's fallback", () => {
    expect(errorMessage(undefined, "Could not open the library.")).toBe("Could not open the library.");
  });
});

describe("the bridge", () => {
  it("outside the shell is not native and listens to nothing", async () => {
    expect(isNative()).toBe(false);
    const off = await listen("x", () => {});
    off();
    await expect(invoke("get_settings")).rejects.toThrow();
  });

  it("passes a command's sentence through unchanged", async () => {
    const { t } = fakeTransport();
    setTransport(t);
    await expect(invoke("fails")).rejects.toBe("  The folder is gone  ");
    expect(errorMessage(await invoke("fails").catch((e) => e))).toBe("The folder is gone");
  });

  it("registers for one window or any window", async () => {
    const { t, calls } = fakeTransport();
    setTransport(t);
    const pending = listen("capture-ready", () => {}, { kind: "window", label: "library" });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    t.open();
    await pending;
    expect(calls[0]).toEqual(["shell:event.listen", { event: "capture-ready", target: "library" }]);
  });

  it("a remover called before the registration completes leaves no listener", async () => {
    const { t, calls, handlers } = fakeTransport();
    setTransport(t);
    const seen = vi.fn();
    const remove = listenUntilDisposed("clipboard-history-changed", seen);
    remove();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    t.open();
    await vi.waitFor(() => expect(calls.some(([c]) => c === "shell:event.unlisten")).toBe(true));
    expect(handlers.size).toBe(0);
  });

  it("a live subscription hands payloads on until removed", async () => {
    const { t, handlers } = fakeTransport();
    setTransport(t);
    const seen = vi.fn();
    const remove = listenUntilDisposed("clipboard-history-changed", seen);
    await vi.waitFor(() => expect(t).toBeTruthy());
    await new Promise((r) => setTimeout(r, 0));
    t.open();
    await vi.waitFor(() => expect(handlers.size).toBe(1));
    t.emit(1, { revision: 3 });
    remove();
    t.emit(1, { revision: 4 });
    expect(seen.mock.calls).toEqual([[{ revision: 3 }]]);
  });
});
