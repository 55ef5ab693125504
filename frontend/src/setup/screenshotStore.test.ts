// The screenshot import's store over a scripted bridge: the tour's folder is named
// against the home folder and searched unless protected, an answer for a folder no
// longer looked at is dropped, an import shows its job's progress, and the switch saves
// the folder before turning saving on.
import { describe, expect, it, vi } from "vitest";
import type { ImportBridge } from "../ipc/imports";
import { createScreenshotStore, type ScreenshotBridge } from "./screenshotStore";

const FOLDER = { path: "/home/u/Pictures/Screenshots", is_custom: false, is_protected: false };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeBridge(over: Partial<ScreenshotBridge> = {}): ScreenshotBridge {
  let progress: (payload: unknown) => void = () => {};
  const imports: ImportBridge = {
    pick: vi.fn(async () => null),
    cancel: vi.fn(async () => null),
    onProgress: async (handler) => ((progress = handler), () => {}),
    start: vi.fn(async (request) => {
      progress({ job_id: request.job_id, phase: "importing", current_path: null, completed: 1, total: 2, imported: 1, skipped: 0, failed: 0 });
      return { job_id: request.job_id, imported: 2, skipped: 0, failed: 0, cancelled: false, items: [], flattened_directories: [], destination_folder_id: null, error: null };
    }),
  };
  return {
    native: true,
    folder: vi.fn(async () => FOLDER),
    home: vi.fn(async () => "/home/u"),
    find: vi.fn(async () => ({ paths: ["/a.png", "/b.png"], already_imported: 0 })),
    imports,
    ...over,
  };
}

describe("the screenshot import store", () => {
  it("reads the tour's folder, searches it and imports what it found with its progress", async () => {
    const bridge = fakeBridge();
    const store = createScreenshotStore(bridge);
    store.start(true);
    await settle();
    expect(store.state.folder).toEqual({ kind: "ready", folder: FOLDER, home: "/home/u" });
    expect(bridge.find).toHaveBeenCalledWith(FOLDER.path);
    expect(store.state.search).toEqual({ kind: "found", paths: ["/a.png", "/b.png"], already: 0 });

    const seen: unknown[] = [];
    store.subscribe(() => seen.push(store.state.search));
    await store.importFound(["/a.png", "/b.png"]);
    expect(seen).toContainEqual({ kind: "importing", done: 1, total: 2 });
    expect(store.state.search).toEqual({ kind: "imported", imported: 2, failed: 0, error: null });
  });

  it("waits for Find screenshots in a protected folder, and names the path in full without a home folder", async () => {
    const bridge = fakeBridge({ folder: vi.fn(async () => ({ ...FOLDER, is_protected: true })), home: vi.fn(async () => Promise.reject(new Error("no home"))) });
    const store = createScreenshotStore(bridge);
    store.start(true);
    await settle();
    expect(store.state.folder).toMatchObject({ kind: "ready", home: undefined });
    expect(store.state.search).toEqual({ kind: "idle" });
    expect(bridge.find).not.toHaveBeenCalled();
    await store.find();
    expect(store.state.search.kind).toBe("found");
  });

  it("keeps only the answer for the folder looked at last, and none after it stops", async () => {
    const answers = new Map<string, (v: { paths: string[]; already_imported: number }) => void>();
    const store = createScreenshotStore(fakeBridge({ find: (path) => new Promise((resolve) => answers.set(path, resolve)) }));
    const stop = store.start(false);
    store.look("/old", false);
    store.look("/new", false);
    answers.get("/old")!({ paths: ["/old/1.png"], already_imported: 0 });
    await settle();
    expect(store.state.search).toEqual({ kind: "looking" });
    answers.get("/new")!({ paths: [], already_imported: 4 });
    await settle();
    expect(store.state.search).toEqual({ kind: "found", paths: [], already: 4 });

    store.look("/later", false);
    stop();
    answers.get("/later")!({ paths: ["/later/1.png"], already_imported: 0 });
    await settle();
    expect(store.state.search).toEqual({ kind: "looking" });
  });

  it("saves the folder before turning saving on, and shows a refused save's sentence", async () => {
    const store = createScreenshotStore(fakeBridge());
    store.start(true);
    await settle();
    const save = vi.fn(async (key: string) => {
      if (key === "save_captures_to_folder") throw new Error("Choose a folder Quorbit can write to.");
    });
    await store.saveHere(true, save);
    expect(save.mock.calls).toEqual([
      ["screenshot_save_directory", FOLDER.path],
      ["save_captures_to_folder", true],
    ]);
    expect(store.state.saveError).toBe("Choose a folder Quorbit can write to.");
  });
});
