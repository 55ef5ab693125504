// The screenshot-folder import: the search row (looking, found, importing, imported, or
// why not) for one folder, and its tour form, which first reads the system's screenshot
// folder, names it, and offers to save new captures there too. The Capture section of
// the settings shows the search row for a folder the user just chose.
import { useEffect, useMemo } from "preact/hooks";
import type { Settings } from "../records/settings";
import { useStoreChanges } from "../surfaces/stores";
import { Button } from "../ui/controls";
import { Row, SwitchRow } from "./rows";
import { folderName, searchView, tildePath, worthShowing, type Search } from "./screenshotSearch";
import { createScreenshotBridge, createScreenshotStore, type ScreenshotBridge, type ScreenshotStore } from "./screenshotStore";

// The form's own store, started while it is shown (the tour's from the system's folder).
function useScreenshotStore(bridge: ScreenshotBridge | undefined, withFolder: boolean): ScreenshotStore {
  const store = useMemo(() => createScreenshotStore(bridge ?? createScreenshotBridge()), [bridge]);
  useEffect(() => store.start(withFolder), [store, withFolder]);
  useStoreChanges(store);
  return store;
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
export function ChosenFolderSearch({ path, bridge }: { path: string | null; bridge?: ScreenshotBridge }) {
  const store = useScreenshotStore(bridge, false);
  useEffect(() => store.look(path, false), [store, path]);
  const { search } = store.state;
  if (!worthShowing(search)) return null;
  return <SearchRow search={search} onFind={() => void store.find()} onImport={(paths) => void store.importFound(paths)} />;
}

const LATER = " You can import images from the Library any time.";

// The tour's form. `settings` and `save` are the tour's snapshot and its set_setting.
export function ScreenshotFolderImport({
  settings,
  save,
  bridge,
}: {
  settings: Settings | null;
  save: (key: string, value: unknown) => Promise<void>;
  bridge?: ScreenshotBridge;
}) {
  const store = useScreenshotStore(bridge, true);
  const { folder, search, saveError } = store.state;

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
      <SearchRow search={search} onFind={() => void store.find()} onImport={(paths) => void store.importFound(paths)} />
      <SwitchRow
        label="Save new captures here too"
        description="Quorbit keeps every capture in its library. This also saves each one as a file here."
        checked={savingHere}
        disabled={!settings}
        onChange={(on) => void store.saveHere(on, save)}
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
