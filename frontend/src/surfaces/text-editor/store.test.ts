// The text editor's store over a scripted bridge: the text mirrored as it changes, the
// actions that wait for it, a failed update sent again, and the window's close request.
import { describe, expect, it, vi } from "vitest";
import type { TextEditorBridge } from "./bridge";
import { createTextEditorStore } from "./store";

const settle = () => new Promise((r) => setTimeout(r, 0));

function fakeBridge(over: Partial<TextEditorBridge> = {}) {
  const handlers = new Map<string, () => void>();
  const calls: string[] = [];
  const bridge: TextEditorBridge = {
    get: async () => ({ id: "t1", text: "hello", revision: 4 }),
    update: vi.fn(async (text: string, revision: number) => void calls.push(`update ${revision} ${text}`)),
    copy: async () => void calls.push("copy"),
    save: async () => (calls.push("save"), "/home/u/text.txt"),
    close: async () => void calls.push("close"),
    discard: async () => void calls.push("discard"),
    share: async () => ({}),
    links: { open: async () => {}, copy: async () => {} },
    on: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    ...over,
  };
  return { bridge, calls, emit: (event: string) => handlers.get(event)?.() };
}

async function opened(over: Partial<TextEditorBridge> = {}) {
  const fake = fakeBridge(over);
  const store = createTextEditorStore(fake.bridge);
  const stop = store.start();
  await settle();
  return { ...fake, store, stop };
}

describe("the text editor store", () => {
  it("sends each change with the next revision, and saves only after the last one arrived", async () => {
    const { store, calls } = await opened();
    expect(store.state).toMatchObject({ captureId: "t1", value: "hello", loaded: true, error: null });
    store.input("hello w");
    store.input("hello world");
    await store.run("save");
    expect(calls).toEqual(["update 5 hello w", "update 6 hello world", "save"]);
    expect(store.state.status).toBe("Saved to /home/u/text.txt");
    store.input("again");
    expect(store.state.status).toBeNull();
  });

  it("shows a failed update, sends the text again before copying, and clears the sentence", async () => {
    let fail = true;
    const { store, calls } = await opened({
      update: async (text, revision) => {
        calls.push(`update ${revision} ${text}`);
        if (fail) throw new Error("The capture was closed.");
      },
    });
    store.input("changed");
    await settle();
    expect(store.state.error).toBe("Could not save text changes. The capture was closed.");
    fail = false;
    await store.run("copy");
    expect(calls).toEqual(["update 5 changed", "update 6 changed", "copy"]);
    expect(store.state).toMatchObject({ error: null, status: "Copied" });
  });

  it("closes on the window's close request, unless a share link is under way; discard needs no flush", async () => {
    const { store, calls, emit } = await opened();
    store.setSharing(true);
    emit("text-editor-close-requested");
    await settle();
    expect(calls).toEqual([]);
    store.setSharing(false);
    emit("text-editor-close-requested");
    await settle();
    expect(calls).toEqual(["close"]);
    await store.run("discard");
    expect(calls).toEqual(["close", "discard"]);
  });

  it("runs one action at a time and nothing before the text is loaded", async () => {
    let finish!: () => void;
    const fake = fakeBridge({ get: () => new Promise(() => {}) });
    const waiting = createTextEditorStore(fake.bridge);
    waiting.start();
    await waiting.run("copy");
    expect(fake.calls).toEqual([]);

    const { store, calls } = await opened({ copy: () => new Promise<void>((r) => (finish = () => (calls.push("copy"), r()))) });
    const first = store.run("copy");
    await settle();
    await store.run("save");
    finish();
    await first;
    expect(calls).toEqual(["copy"]);
  });

  it("shows the sentence of a load that failed, and stops listening when stopped", async () => {
    const { store, stop, emit, calls } = await opened({ get: () => Promise.reject(new Error("No text capture is open.")) });
    expect(store.state).toMatchObject({ loaded: false, error: "No text capture is open." });
    stop();
    emit("text-editor-close-requested");
    await settle();
    expect(calls).toEqual([]);
  });
});
