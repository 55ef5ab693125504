// The screenshot-folder import outside the components: the system's screenshot folder
// and the home folder it is named against (the tour's form), the search of one folder
// and the import of what it found. Only the answers for the folder asked last are used,
// and nothing is applied once the form is gone.
import { errorMessage, invokeChecked, isNative } from "../ipc/bridge";
import { createImportBridge, importScreenshots, type ImportBridge } from "../ipc/imports";
import { FoundScreenshotsSchema, HomeFolderSchema, ScreenshotFolderSchema } from "../records/setup";
import { stateStore, withActions } from "../surfaces/stores";
import { HOME_FOLDER, type Search } from "./screenshotSearch";

export type Folder = NonNullable<ReturnType<typeof ScreenshotFolderSchema.read>>;
type Found = ReturnType<typeof FoundScreenshotsSchema.read>;

export interface ScreenshotBridge {
  native: boolean;
  folder(): Promise<Folder | null>;
  home(): Promise<string>;
  find(path: string): Promise<Found>;
  imports: ImportBridge;
}

export function createScreenshotBridge(): ScreenshotBridge {
  return {
    native: isNative(),
    folder: () => invokeChecked("screenshot_folder", {}, ScreenshotFolderSchema),
    home: () => invokeChecked(HOME_FOLDER, {}, HomeFolderSchema),
    find: (path) => invokeChecked("find_screenshots", { path }, FoundScreenshotsSchema),
    imports: createImportBridge(),
  };
}

export type FolderState = { kind: "loading" } | { kind: "none"; error?: string } | { kind: "ready"; folder: Folder; home?: string };

export interface ScreenshotState {
  folder: FolderState;
  search: Search;
  saveError: string | null;
}

export function createScreenshotStore(bridge: ScreenshotBridge) {
  const store = stateStore<ScreenshotState>({ folder: { kind: "loading" }, search: { kind: "idle" }, saveError: null });
  let path: string | null = null;
  let asked = 0;
  let live = true;

  // Searches the folder being looked at; an answer for an earlier request is dropped.
  async function find() {
    if (path === null) return;
    const request = ++asked;
    const folder = path;
    store.set({ search: { kind: "looking" } });
    try {
      const found = await bridge.find(folder);
      if (request === asked) store.set({ search: { kind: "found", paths: found.paths, already: found.already_imported } });
    } catch (error) {
      if (request === asked) store.set({ search: { kind: "failed", message: errorMessage(error) } });
    }
  }

  // Looks at `next` from now on: searched at once unless it `waits` for Find screenshots.
  function look(next: string | null, waits: boolean) {
    ++asked;
    path = next;
    store.set({ search: { kind: "idle" } });
    if (next !== null && !waits) void find();
  }

  async function importFound(paths: string[]) {
    const request = ++asked;
    const show = (search: Search) => request === asked && store.set({ search });
    show({ kind: "importing", done: 0, total: paths.length });
    try {
      const result = await importScreenshots(bridge.imports, paths, (done, total) => show({ kind: "importing", done, total }));
      show({ kind: "imported", ...result });
    } catch (error) {
      show({ kind: "imported", imported: 0, failed: 0, error: errorMessage(error) });
    }
  }

  // The tour's switch: on saves the folder before turning saving on; off only turns it off.
  async function saveHere(on: boolean, save: (key: string, value: unknown) => Promise<void>) {
    const folder = store.state.folder;
    if (folder.kind !== "ready") return;
    store.set({ saveError: null });
    try {
      if (on) {
        await save("screenshot_save_directory", folder.folder.path);
        await save("save_captures_to_folder", true);
      } else {
        await save("save_captures_to_folder", false);
      }
    } catch (error) {
      if (live) store.set({ saveError: errorMessage(error) });
    }
  }

  // The tour's form: reads the system's screenshot folder (and the home folder, without
  // which the path is shown in full), then looks at it.
  function loadFolder() {
    if (!bridge.native) return store.set({ folder: { kind: "none" } });
    const home = bridge.home().catch(() => undefined);
    bridge.folder().then(
      async (f) => {
        const h = f ? await home : undefined;
        if (!live) return;
        store.set({ folder: f ? { kind: "ready", folder: f, home: h } : { kind: "none" } });
        if (f) look(f.path, f.is_protected);
      },
      (error) => live && store.set({ folder: { kind: "none", error: errorMessage(error) } }),
    );
  }

  return withActions(store, {
    look,
    find,
    importFound,
    saveHere,
    // The form is shown: `withFolder` for the tour's, which starts from the system's folder.
    start(withFolder: boolean): () => void {
      live = true;
      if (withFolder) loadFolder();
      return () => {
        live = false;
        ++asked;
      };
    },
  });
}

export type ScreenshotStore = ReturnType<typeof createScreenshotStore>;
