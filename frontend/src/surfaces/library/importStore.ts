// The library window's import flow outside the components: the picked paths waiting in
// the dialog, the one job that runs with its progress notice and Cancel, the report's
// "Import details", and the import from Ostrand. One import at a time: the picker and
// drops are ignored while one runs or picked paths wait in the dialog.
import { errorMessage } from "../../ipc/bridge";
import { createImportBridge, newJobId, runImport, type ImportBridge } from "../../ipc/imports";
import { createOstrandBridge, readAvailability, type OstrandBridge } from "../../ipc/ostrand";
import type { Destination, ImportProgress, ImportReport, OstrandAvailability } from "../../records/library";
import type { Notice } from "../../ui/notices";
import { stateStore, withActions } from "../stores";
import { pickedPaths, progressNotice, reportNotice } from "./imports";
import type { LibraryStore } from "./store";

const PROGRESS_ID = "library-import";

export interface ImportNotices {
  show: (notice: Notice) => string;
  remove: (id: string) => void;
}

export interface ImportFlowState {
  picked: string[] | null;
  running: boolean;
  details: ImportReport | null;
  ostrandOpen: boolean;
  ostrandBusy: boolean;
  availability: OstrandAvailability | null;
}

export function createImportStore(
  library: Pick<LibraryStore, "state" | "showLastImport">,
  notices: ImportNotices,
  bridge: ImportBridge = createImportBridge(),
  ostrand: OstrandBridge = createOstrandBridge(),
) {
  const store = stateStore<ImportFlowState>({ picked: null, running: false, details: null, ostrandOpen: false, ostrandBusy: false, availability: null });
  const busy = () => store.state.running || store.state.picked !== null;

  async function pick(kind: "files" | "folder") {
    if (busy()) return;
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
    if (paths.length > 0) store.set({ picked: paths });
  }

  async function run(paths: string[], destination: Destination) {
    if (store.state.running) return;
    store.set({ running: true });
    const jobId = newJobId();
    let stopping = false;
    let last: ImportProgress = { job_id: jobId, phase: "scanning", current_path: null, completed: 0, total: 0, imported: 0, skipped: 0, failed: 0 };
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
        last = progress;
        show();
      });
      notices.remove(PROGRESS_ID);
      const notice = reportNotice(report, library.state.folders);
      notices.show({
        tone: notice.tone,
        title: notice.title,
        description: notice.description || undefined,
        action: notice.review ? { label: "Review", onSelect: () => store.set({ details: report }) } : undefined,
      });
    } catch (error) {
      notices.remove(PROGRESS_ID);
      notices.show({ tone: "error", title: "Couldn’t import images", description: errorMessage(error) });
    } finally {
      store.set({ running: false });
    }
  }

  // The Ostrand dialog's import: the library, and the clipboard history if asked.
  async function importOstrand(clipboard: boolean) {
    store.set({ ostrandBusy: true });
    try {
      const report = await ostrand.importOstrand(clipboard ? "clipboard_and_library" : "library");
      notices.show({ tone: "success", title: "Import from Ostrand", description: report.message });
      store.set({ ostrandOpen: false });
      if ((report.library?.imported ?? 0) > 0) await library.showLastImport();
    } catch (error) {
      notices.show({ tone: "error", title: "Couldn’t import from Ostrand", description: errorMessage(error) });
    } finally {
      store.set({ ostrandBusy: false });
    }
  }

  return withActions(store, {
    isBusy: busy,
    pick,
    importOstrand,
    // Files dropped on the window: into the folder dropped on, or the folder shown.
    drop(paths: string[], folderId: string | null) {
      if (busy() || paths.length === 0) return;
      void run(paths, folderId ? { kind: "existing", folder_id: folderId } : { kind: "unfiled" });
    },
    confirm(destination: Destination) {
      const paths = store.state.picked;
      store.set({ picked: null });
      if (paths) void run(paths, destination);
    },
    dismiss: () => store.set({ picked: null }),
    closeDetails: () => store.set({ details: null }),
    openOstrand: () => !busy() && store.set({ ostrandOpen: true }),
    closeOstrand: () => store.set({ ostrandOpen: false }),
    // Whether Ostrand's data is here, for the Import menu: read once while the window shows.
    start: () => readAvailability(ostrand, (availability) => store.set({ availability })),
  });
}

export type ImportStore = ReturnType<typeof createImportStore>;
