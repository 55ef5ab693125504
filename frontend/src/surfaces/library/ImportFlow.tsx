// The library window's imports: the Import menu (images, a folder, Ostrand), the import
// dialog with its destination, the progress notice with Cancel, drops of files from a
// file manager, the report notice and "Import details", and the Ostrand dialog. One
// import at a time: the menu, the picker and drops are ignored while one runs or picked
// paths wait in the dialog.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../ipc/bridge";
import { createImportBridge, newJobId, runImport, type ImportBridge } from "../../ipc/imports";
import { createOstrandBridge, ostrandDescription, type OstrandBridge } from "../../ipc/ostrand";
import type { Destination, Folder, ImportReport } from "../../records/library";
import { Button, MenuItem } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { useMenu } from "../../ui/menus";
import type { Notice } from "../../ui/notices";
import {
  checkDestination,
  detailsSummary,
  lastComponent,
  pickedPaths,
  progressNotice,
  reportNotice,
} from "./imports";
import type { LibraryStore } from "./store";

const PROGRESS_ID = "library-import";

export interface ImportNotices {
  show: (notice: Notice) => string;
  remove: (id: string) => void;
}

export interface ImportFlowOptions {
  store: LibraryStore;
  notices: ImportNotices;
  bridge?: ImportBridge;
  ostrand?: OstrandBridge;
}

// The state and the operations of the flow; the components below draw it.
export function useImportFlow({ store, notices, bridge: given, ostrand: givenOstrand }: ImportFlowOptions) {
  const bridge = useRef(given ?? createImportBridge()).current;
  const ostrand = useRef(givenOstrand ?? createOstrandBridge()).current;
  const [picked, setPicked] = useState<string[] | null>(null);
  const [running, setRunning] = useState(false);
  const [details, setDetails] = useState<ImportReport | null>(null);
  const [ostrandOpen, setOstrandOpen] = useState(false);
  const [availability, setAvailability] = useState<{ clipboard: boolean; library_items: number } | null>(null);
  const busy = running || picked !== null;

  useEffect(() => {
    ostrand.available().then(setAvailability, () => setAvailability(null));
  }, [ostrand]);

  const pick = async (kind: "files" | "folder") => {
    if (busy) return;
    let answer: unknown;
    try {
      answer = await bridge.pick(kind);
    } catch (error) {
      notices.show({ tone: "error", title: "Couldn’t choose images", description: errorMessage(error) });
      return;
    }
    const paths = pickedPaths(answer);
    if (!paths) {
      notices.show({ tone: "error", title: "The selected files could not be read." });
      return;
    }
    if (paths.length > 0) setPicked(paths);
  };

  const start = async (paths: string[], destination: Destination) => {
    if (running) return;
    setRunning(true);
    const jobId = newJobId();
    let stopping = false;
    let last = { job_id: jobId, phase: "scanning" as const, current_path: null, completed: 0, total: 0, imported: 0, skipped: 0, failed: 0 };
    const show = () => {
      const shown = progressNotice(last, stopping);
      notices.show({
        id: PROGRESS_ID,
        tone: "progress",
        ...shown,
        action: { label: "Cancel", disabled: stopping, onSelect: () => void cancel() },
      });
    };
    const cancel = async () => {
      if (stopping) return;
      stopping = true;
      show();
      try {
        await bridge.cancel(jobId);
      } catch (error) {
        stopping = false;
        show();
        notices.show({ tone: "error", title: "Couldn’t stop the import", description: errorMessage(error) });
      }
    };
    try {
      const report = await runImport(bridge, { job_id: jobId, paths, destination }, (progress) => {
        last = progress as typeof last;
        show();
      });
      notices.remove(PROGRESS_ID);
      const notice = reportNotice(report, store.state.folders);
      notices.show({
        tone: notice.tone,
        title: notice.title,
        description: notice.description || undefined,
        action: notice.review ? { label: "Review", onSelect: () => setDetails(report) } : undefined,
      });
    } catch (error) {
      notices.remove(PROGRESS_ID);
      notices.show({ tone: "error", title: "Couldn’t import images", description: errorMessage(error) });
    } finally {
      setRunning(false);
    }
  };

  // Files dropped on the window: into the folder dropped on, or the folder shown.
  const drop = (paths: string[], folderId: string | null) => {
    if (busy || paths.length === 0) return;
    void start(paths, folderId ? { kind: "existing", folder_id: folderId } : { kind: "unfiled" });
  };

  return {
    picked,
    running,
    busy,
    details,
    availability,
    ostrandOpen,
    ostrand,
    pick,
    drop,
    confirm: (destination: Destination) => {
      const paths = picked;
      setPicked(null);
      if (paths) void start(paths, destination);
    },
    dismiss: () => setPicked(null),
    closeDetails: () => setDetails(null),
    openOstrand: () => !busy && setOstrandOpen(true),
    closeOstrand: () => setOstrandOpen(false),
  };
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

export function OstrandDialog({ flow, store, notices }: { flow: ImportFlow; store: LibraryStore; notices: ImportNotices }) {
  const availability = flow.availability ?? { clipboard: false, library_items: 0 };
  const [clipboard, setClipboard] = useState(availability.clipboard);
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const report = await flow.ostrand.importOstrand(clipboard ? "clipboard_and_library" : "library");
      notices.show({ tone: "success", title: "Import from Ostrand", description: report.message });
      flow.closeOstrand();
      if ((report.library?.imported ?? 0) > 0) await store.showLastImport();
    } catch (error) {
      notices.show({ tone: "error", title: "Couldn’t import from Ostrand", description: errorMessage(error) });
    } finally {
      setBusy(false);
    }
  };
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
