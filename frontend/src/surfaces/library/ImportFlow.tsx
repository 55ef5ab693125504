// The library window's imports: the Import menu (images, a folder, Ostrand), the import
// dialog with its destination, the progress notice with Cancel, drops of files from a
// file manager, the report notice and "Import details", and the Ostrand dialog. One
// import at a time: the menu, the picker and drops are ignored while one runs or picked
// paths wait in the dialog.
import { useMemo, useRef, useState } from "preact/hooks";
import type { ImportBridge } from "../../ipc/imports";
import { ostrandDescription, type OstrandBridge } from "../../ipc/ostrand";
import type { Destination, Folder, ImportReport } from "../../records/library";
import { Button, MenuItem } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { useMenu } from "../../ui/menus";
import { useStarted, useStoreChanges } from "../stores";
import { checkDestination, detailsSummary, lastComponent } from "./imports";
import { createImportStore, type ImportNotices } from "./importStore";
import type { LibraryStore } from "./store";

export type { ImportNotices } from "./importStore";

export interface ImportFlowOptions {
  store: LibraryStore;
  notices: ImportNotices;
  bridge?: ImportBridge;
  ostrand?: OstrandBridge;
}

// The flow's store for the window's life (importStore.ts) and what the components below
// read of it. The notices reach the latest ones the page was given.
export function useImportFlow({ store, notices, bridge, ostrand }: ImportFlowOptions) {
  const latest = useRef(notices);
  latest.current = notices;
  const flow = useMemo(
    () => createImportStore(store, { show: (n) => latest.current.show(n), remove: (id) => latest.current.remove(id) }, bridge, ostrand),
    [],
  );
  useStarted(flow);
  useStoreChanges(flow);
  return { ...flow, ...flow.state, busy: flow.isBusy() };
}
export type ImportFlow = ReturnType<typeof useImportFlow>;

export function ImportMenu({ flow }: { flow: ImportFlow }) {
  const { open, setOpen, close, root } = useMenu();
  const ostrand = flow.availability && (flow.availability.clipboard || flow.availability.library_items > 0);
  const item = (label: string, run: () => void) => <MenuItem label={label} close={close} onSelect={run} />;
  return (
    <div class="tm-lib-more" ref={root}>
      <Button variant="ghost" size="sm" aria-haspopup="menu" aria-expanded={open} disabled={flow.busy} onClick={() => setOpen(!open)}>
        <Icons.Download size={14} />
        Import
      </Button>
      {open ? (
        <ul class="tm-lib-menu" role="menu" aria-label="Import">
          {item("Images…", () => void flow.pick("files"))}
          {item("Folder…", () => void flow.pick("folder"))}
          {ostrand ? item("From Ostrand…", flow.openOstrand) : null}
        </ul>
      ) : null}
    </div>
  );
}

const NEW_FOLDER = "\u0000new";

// Where picked paths go: the dialog after the picker.
export function ImportDialog({ paths, folders, shownFolder, onCancel, onImport }: { paths: string[]; folders: Folder[]; shownFolder: string | null; onCancel: () => void; onImport: (destination: Destination) => void }) {
  const shown = shownFolder ? folders.find((f) => f.id === shownFolder) : undefined;
  const [target, setTarget] = useState<string>(shown ? shown.id : "");
  const [name, setName] = useState("");
  const [parent, setParent] = useState<string>(shown ? (shown.parent_id ?? shown.id) : "");
  const [problem, setProblem] = useState<string | null>(null);
  const tops = folders.filter((f) => f.parent_id === null);
  const label = (f: Folder) => {
    const up = f.parent_id ? folders.find((p) => p.id === f.parent_id) : undefined;
    return up ? `${up.name} › ${f.name}` : f.name;
  };
  const destination = (): Destination =>
    target === NEW_FOLDER ? { kind: "new", name: name.normalize("NFKC").trim(), parent_id: parent || null } : target ? { kind: "existing", folder_id: target } : { kind: "unfiled" };
  const folderChosen = target !== "";
  return (
    <div class="tm-dialog-backdrop">
      <form
        class="tm-dialog tm-import-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Import images"
        onSubmit={(e) => {
          e.preventDefault();
          const chosen = destination();
          const checked = chosen.kind === "new" && !name.trim() ? "Enter a folder name." : checkDestination(chosen, folders);
          if (checked) setProblem(checked);
          else onImport(chosen);
        }}
        onKeyDown={(e) => e.key === "Escape" && onCancel()}
      >
        <p class="tm-dialog-title">Import images</p>
        <p class="tm-import-subtitle">{paths.length === 1 ? lastComponent(paths[0]) : `${paths.length.toLocaleString()} selected files or folders`}</p>
        <label class="tm-import-field">
          Import to
          <select aria-label="Import to" value={target} onChange={(e) => (setTarget((e.target as HTMLSelectElement).value), setProblem(null))}>
            <option value="">All Items</option>
            {folders.map((f) => (
              <option key={f.id} value={f.id}>
                {label(f)}
              </option>
            ))}
            <option value={NEW_FOLDER}>New folder…</option>
          </select>
        </label>
        {target === NEW_FOLDER ? (
          <>
            <label class="tm-import-field">
              Folder name
              <input class="tm-input" aria-label="Folder name" value={name} onInput={(e) => (setName((e.target as HTMLInputElement).value), setProblem(null))} />
            </label>
            <label class="tm-import-field">
              Parent folder
              <select aria-label="Parent folder" value={parent} onChange={(e) => (setParent((e.target as HTMLSelectElement).value), setProblem(null))}>
                <option value="">Top level</option>
                {tops.map((f) => (
                  <option key={f.id} value={f.id}>
                    {f.name}
                  </option>
                ))}
              </select>
            </label>
          </>
        ) : null}
        <p class="tm-import-hint">
          {folderChosen ? "Folder contents go directly into this destination." : "Files go to All Items. Each selected folder creates a library folder."}
          {" Subfolders are kept when they fit; deeper trees are combined into the destination."}
        </p>
        <p class="tm-import-hint">PNG, JPEG, WebP, TIFF, GIF and BMP. Animated and multipage images import their first image. Original files stay untouched.</p>
        {problem ? (
          <p class="tm-import-problem" role="alert">
            {problem}
          </p>
        ) : null}
        <div class="tm-dialog-footer">
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button type="submit">Import</Button>
        </div>
      </form>
    </div>
  );
}

export function ImportDetails({ report, onDone }: { report: ImportReport; onDone: () => void }) {
  const summary = detailsSummary(report);
  return (
    <div class="tm-dialog-backdrop">
      <div class="tm-dialog tm-import-details" role="dialog" aria-modal="true" aria-label="Import details" onKeyDown={(e) => e.key === "Escape" && onDone()}>
        <p class="tm-dialog-title">Import details</p>
        <p>{summary.line}</p>
        {summary.flattened ? <p class="tm-import-hint">{summary.flattened}</p> : null}
        <ul class="tm-import-results">
          {summary.rows.map((row, i) => (
            <li key={i} data-status={row.status}>
              <span class="tm-import-path">{row.path}</span>
              <span class="tm-import-message">{row.message}</span>
            </li>
          ))}
        </ul>
        <div class="tm-dialog-footer">
          <Button onClick={onDone}>Done</Button>
        </div>
      </div>
    </div>
  );
}

export function OstrandDialog({ flow }: { flow: ImportFlow }) {
  const availability = flow.availability ?? { clipboard: false, library_items: 0 };
  const [clipboard, setClipboard] = useState(availability.clipboard);
  const busy = flow.ostrandBusy;
  const run = () => flow.importOstrand(clipboard);
  return (
    <div class="tm-dialog-backdrop">
      <div class="tm-dialog" role="dialog" aria-modal="true" aria-label="Import from Ostrand" onKeyDown={(e) => e.key === "Escape" && !busy && flow.closeOstrand()}>
        <p class="tm-dialog-title">Import from Ostrand</p>
        <p>{ostrandDescription(availability.library_items)}</p>
        {availability.clipboard ? (
          <label class="tm-import-check">
            <input type="checkbox" checked={clipboard} onChange={(e) => setClipboard((e.target as HTMLInputElement).checked)} />
            Also import Ostrand's clipboard history
          </label>
        ) : null}
        <p class="tm-import-hint">Imported items keep the dates Ostrand gave them. Find them all in Last Import, where you can also undo the import.</p>
        <div class="tm-dialog-footer">
          <Button variant="outline" disabled={busy} onClick={flow.closeOstrand}>
            Cancel
          </Button>
          <Button disabled={busy} onClick={() => void run()}>
            {busy ? "Importing from Ostrand" : "Import"}
          </Button>
        </div>
      </div>
    </div>
  );
}

// Drops of files from a file manager: WebKitGTK hands the page the dragged files as a
// "text/uri-list".
export const FILE_DROP_TYPE = "text/uri-list";
export const carriesFiles = (e: DragEvent) => !!e.dataTransfer && Array.from(e.dataTransfer.types ?? []).includes(FILE_DROP_TYPE);
