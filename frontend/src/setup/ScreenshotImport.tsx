// The screenshot-folder import: the search row (looking, found, importing, imported, or
// why not) for one folder, and its tour form, which first reads the system's screenshot
// folder, names it, and offers to save new captures there too. The Capture section of
// the settings shows the search row for a folder the user just chose.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invokeChecked, isNative } from "../ipc/bridge";
import type { Settings } from "../records/settings";
import { createImportBridge, importScreenshots, type ImportBridge } from "../ipc/imports";
import { FoundScreenshotsSchema, HomeFolderSchema, ScreenshotFolderSchema } from "../records/setup";
import { Button } from "../ui/controls";
import { Row, SwitchRow } from "./rows";
import {
  folderName,
  HOME_FOLDER,
  searchView,
  tildePath,
  worthShowing,
  type Search,
} from "./screenshotImport";

type Folder = NonNullable<ReturnType<typeof ScreenshotFolderSchema.read>>;

// Searches `path` (at once unless `waits`) and imports what it found on request. Only the
// answers for the folder asked last are used; nothing is applied after unmounting.
export function useScreenshotSearch(path: string | null, waits: boolean, bridge: ImportBridge) {
  const [search, setSearch] = useState<Search>({ kind: "idle" });
  const asked = useRef(0);
  useEffect(() => () => void ++asked.current, []);

  const find = useCallback(async () => {
    if (path === null) return;
    const request = ++asked.current;
    setSearch({ kind: "looking" });
    try {
      const found = await invokeChecked("find_screenshots", { path }, FoundScreenshotsSchema);
      if (request === asked.current) setSearch({ kind: "found", paths: found.paths, already: found.already_imported });
    } catch (error) {
      if (request === asked.current) setSearch({ kind: "failed", message: errorMessage(error) });
    }
  }, [path]);

  useEffect(() => {
    ++asked.current;
    setSearch({ kind: "idle" });
    if (path !== null && !waits) void find();
  }, [path, waits, find]);

  const importFound = useCallback(
    async (paths: string[]) => {
      const request = ++asked.current;
      const show = (next: Search) => request === asked.current && setSearch(next);
      show({ kind: "importing", done: 0, total: paths.length });
      try {
        const result = await importScreenshots(bridge, paths, (done, total) => show({ kind: "importing", done, total }));
        show({ kind: "imported", ...result });
      } catch (error) {
        show({ kind: "imported", imported: 0, failed: 0, error: errorMessage(error) });
      }
    },
    [bridge],
  );

  return { search, find, importFound };
}

export function SearchRow({
  search,
  onFind,
  onImport,
}: {
  search: Search;
  onFind: () => void;
  onImport: (paths: string[]) => void;
}) {
  const view = searchView(search);
  if (!view) return null;
  const act = () => {
    if (view.action === "import" && search.kind === "found") onImport(search.paths);
    else onFind();
  };
  return (
    <div class="tm-screenshot-search" role={view.alert ? "alert" : "status"}>
      <Row label={view.title} description={view.description || undefined}>
        {view.action ? (
          <Button size="sm" variant={view.action === "import" ? "default" : "outline"} onClick={act}>
            {view.actionLabel}
          </Button>
        ) : null}
      </Row>
      {view.progress !== undefined ? (
        <progress class="tm-progress" max={1} value={view.progress} aria-label="Screenshot import" />
      ) : null}
    </div>
  );
}

// The Capture section's row for a folder the user just chose (null: none chosen yet).
export function ChosenFolderSearch({ path, bridge = createImportBridge() }: { path: string | null; bridge?: ImportBridge }) {
  const { search, find, importFound } = useScreenshotSearch(path, false, bridge);
  if (!worthShowing(search)) return null;
  return <SearchRow search={search} onFind={() => void find()} onImport={(paths) => void importFound(paths)} />;
}

const LATER = " You can import images from the Library any time.";

// The tour's form. `settings` and `save` are the tour's snapshot and its set_setting.
export function ScreenshotFolderImport({
  settings,
  save,
  bridge = createImportBridge(),
}: {
  settings: Settings | null;
  save: (key: string, value: unknown) => Promise<void>;
  bridge?: ImportBridge;
}) {
  const [folder, setFolder] = useState<
    { kind: "loading" } | { kind: "none"; error?: string } | { kind: "ready"; folder: Folder; home?: string }
  >({ kind: "loading" });
  const [saveError, setSaveError] = useState<string | null>(null);
  useEffect(() => {
    if (!isNative()) return setFolder({ kind: "none" });
    let live = true;
    // Without the home folder the path is shown in full.
    const home = invokeChecked(HOME_FOLDER, {}, HomeFolderSchema).catch(() => undefined);
    invokeChecked("screenshot_folder", {}, ScreenshotFolderSchema).then(
      async (f) => {
        const h = f ? await home : undefined;
        if (live) setFolder(f ? { kind: "ready", folder: f, home: h } : { kind: "none" });
      },
      (error) => live && setFolder({ kind: "none", error: errorMessage(error) }),
    );
    return () => {
      live = false;
    };
  }, []);
  const ready = folder.kind === "ready" ? folder.folder : null;
  const { search, find, importFound } = useScreenshotSearch(ready?.path ?? null, ready?.is_protected ?? false, bridge);

  if (folder.kind === "loading")
    return (
      <div class="tm-screenshot-import" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i} class="tm-screenshot-placeholder" />
        ))}
      </div>
    );
  if (folder.kind === "none")
    return (
      <p class="tm-setting-description">
        {folder.error
          ? `Couldn’t read where your system saves screenshots: ${folder.error}`
          : "This computer has no screenshots folder to bring in."}
        {LATER}
      </p>
    );

  const path = folder.folder.path;
  const savingHere = settings !== null && settings.save_captures_to_folder && settings.screenshot_save_directory === path;
  const toggle = async (on: boolean) => {
    setSaveError(null);
    try {
      if (on) {
        await save("screenshot_save_directory", path);
        await save("save_captures_to_folder", true);
      } else {
        await save("save_captures_to_folder", false);
      }
    } catch (error) {
      setSaveError(errorMessage(error));
    }
  };
  return (
    <div class="tm-screenshot-import">
      <Row
        label={folderName(path, folder.home)}
        description={
          <>
            <span class="tm-screenshot-path">{tildePath(path, folder.home)}</span>
            {" · "}
            {folder.folder.is_custom ? "where you told your system to save screenshots" : "where your system saves screenshots"}
          </>
        }
      />
      <SearchRow search={search} onFind={() => void find()} onImport={(paths) => void importFound(paths)} />
      <SwitchRow
        label="Save new captures here too"
        description="Quorbit keeps every capture in its library. This also saves each one as a file here."
        checked={savingHere}
        disabled={!settings}
        onChange={(on) => void toggle(on)}
      />
      {saveError ? (
        <p class="tm-setting-description" role="alert">
          {saveError}
        </p>
      ) : null}
      <p class="tm-setting-description">
        Optional. Originals stay where they are. You can import images from the Library, or change the folder in Settings › Capture, any time.
      </p>
    </div>
  );
}
