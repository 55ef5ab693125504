// The library's import flow store over a scripted import bridge: picked paths wait in
// the dialog and hold off other imports, the job's progress and Cancel show in one
// notice that the report replaces, a refused pick or cancel says why, and the Ostrand
// import shows Last Import only when it brought library items.
import { describe, expect, it, vi } from "vitest";
import type { ImportBridge } from "../../ipc/imports";
import type { OstrandBridge } from "../../ipc/ostrand";
import type { ImportRequest } from "../../records/library";
import type { Notice } from "../../ui/notices";
import { createImportStore } from "./importStore";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const report = (request: ImportRequest, over: Record<string, unknown> = {}) => ({
  job_id: request.job_id,
  imported: request.paths.length,
  skipped: 0,
  failed: 0,
  cancelled: false,
  items: [],
  flattened_directories: [],
  destination_folder_id: null,
  error: null,
  ...over,
});

function setup(over: Partial<ImportBridge> = {}, ostrand: Partial<OstrandBridge> = {}) {
  let progress: (payload: unknown) => void = () => {};
  let finish: () => void = () => {};
  const shown: Notice[] = [];
  const removed: string[] = [];
  const bridge: ImportBridge = {
    pick: vi.fn(async () => ["/home/u/a.png", "/home/u/b.png"]),
    start: vi.fn((request: ImportRequest) => new Promise<never>((resolve) => (finish = () => resolve(report(request) as never)))),
    cancel: vi.fn(async () => null),
    onProgress: async (handler) => ((progress = handler), () => {}),
    ...over,
  };
  const library = { state: { folders: [] }, showLastImport: vi.fn(async () => {}) } as never;
  const ostrandBridge: OstrandBridge = {
    available: vi.fn(async () => ({ clipboard: true, library_items: 2 })),
    importOstrand: vi.fn(async () => ({ clipboard: null, library: { imported: 2 }, message: "2 items imported." })),
    ...ostrand,
  };
  const store = createImportStore(library, { show: (n) => (shown.push(n), n.id ?? ""), remove: (id) => removed.push(id) }, bridge, ostrandBridge);
  const progressOf = () => shown.filter((n) => n.id === "library-import").pop();
  return { store, bridge, library: library as { showLastImport: ReturnType<typeof vi.fn> }, ostrand: ostrandBridge, shown, removed, progressOf, progress: (p: unknown) => progress(p), finish: () => finish() };
}

describe("the library import store", () => {
  it("holds picked paths for the dialog, runs one job with its progress, and reports it", async () => {
    const s = setup();
    await s.store.pick("files");
    expect(s.store.state.picked).toEqual(["/home/u/a.png", "/home/u/b.png"]);
    await s.store.pick("folder");
    s.store.drop(["/home/u/c.png"], null);
    expect(s.bridge.pick).toHaveBeenCalledTimes(1);
    expect(s.bridge.start).not.toHaveBeenCalled();

    s.store.confirm({ kind: "unfiled" });
    await settle();
    expect(s.store.state).toMatchObject({ picked: null, running: true });
    const request = vi.mocked(s.bridge.start).mock.calls[0][0];
    expect(request).toMatchObject({ paths: ["/home/u/a.png", "/home/u/b.png"], destination: { kind: "unfiled" } });
    s.progress({ job_id: request.job_id, phase: "importing", current_path: "/home/u/a.png", completed: 0, total: 2, imported: 0, skipped: 0, failed: 0 });
    expect(s.progressOf()).toMatchObject({ tone: "progress", title: "Importing 1 of 2", description: "a.png" });
    s.finish();
    await settle();
    expect(s.removed).toContain("library-import");
    expect(s.shown[s.shown.length - 1]).toMatchObject({ tone: "success", title: "Imported 2 images" });
    expect(s.store.isBusy()).toBe(false);
  });

  it("cancels the running job from its notice, and says why a cancel or a pick failed", async () => {
    const s = setup({ cancel: vi.fn(async () => Promise.reject(new Error("The import has already ended."))) });
    s.store.drop(["/home/u/a.png"], "folder-1");
    await settle();
    const request = vi.mocked(s.bridge.start).mock.calls[0][0];
    expect(request.destination).toEqual({ kind: "existing", folder_id: "folder-1" });
    s.progressOf()!.action!.onSelect();
    expect(s.progressOf()).toMatchObject({ title: "Stopping import…", action: { disabled: true } });
    await settle();
    expect(s.bridge.cancel).toHaveBeenCalledWith(request.job_id);
    expect(s.progressOf()!.action!.disabled).toBe(false);
    expect(s.shown[s.shown.length - 1]).toMatchObject({ tone: "error", title: "Couldn’t stop the import", description: "The import has already ended." });

    const unreadable = setup({ pick: vi.fn(async () => [""]) });
    await unreadable.store.pick("files");
    expect(unreadable.shown).toEqual([{ tone: "error", title: "The selected files could not be read." }]);
    expect(unreadable.store.state.picked).toBeNull();
  });

  it.each([
    ["library items: Last Import is shown", { imported: 2 }, 1],
    ["clipboard only: the view stays", null, 0],
  ])("imports from Ostrand, %s", async (_, libraryReport, shows) => {
    const s = setup({}, { importOstrand: vi.fn(async () => ({ clipboard: null, library: libraryReport, message: "Done." })) });
    s.store.start();
    await settle();
    expect(s.store.state.availability).toEqual({ clipboard: true, library_items: 2 });
    s.store.openOstrand();
    await s.store.importOstrand(false);
    expect(s.ostrand.importOstrand).toHaveBeenCalledWith("library");
    expect(s.store.state).toMatchObject({ ostrandOpen: false, ostrandBusy: false });
    expect(s.library.showLastImport).toHaveBeenCalledTimes(shows);
  });

  it("keeps the Ostrand dialog open with the reason when the import fails", async () => {
    const s = setup({}, { importOstrand: vi.fn(async () => Promise.reject(new Error("Ostrand's library is locked."))) });
    s.store.openOstrand();
    await s.store.importOstrand(true);
    expect(s.ostrand.importOstrand).toHaveBeenCalledWith("clipboard_and_library");
    expect(s.store.state.ostrandOpen).toBe(true);
    expect(s.shown[s.shown.length - 1]).toMatchObject({ tone: "error", title: "Couldn’t import from Ostrand", description: "Ostrand's library is locked." });
  });
});
