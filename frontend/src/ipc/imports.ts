// The image import's bridge and its job runner, shared by the library window and the
// screenshot-folder import of the settings and the tour: the request's checks, one job
// with its own progress, and the screenshot setup's batches.
import { invoke, invokeChecked, listen } from "./bridge";
import { ImportProgressSchema, ImportReportSchema, type ImportProgress, type ImportReport, type ImportRequest } from "../records/library";
import { list, text } from "../records/schema";

export const MAX_IMPORT_PATHS = 1000;

// The paths of the files last dropped on this window, handed over once by the desktop's
// window: its web view shows a file manager's drag to the page without them.
export const droppedFiles = () => invokeChecked("shell:window.dropped_files", {}, list(text()));
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The library's folder-name rule: NFKC, trimmed, no slashes or control characters, at
// most 100 characters. The cleaned name, or the sentence.
export function checkFolderName(name: string): { name: string } | { error: string } {
  const cleaned = name.normalize("NFKC").trim();
  if (!cleaned) return { error: "Enter a folder name." };
  // eslint-disable-next-line no-control-regex
  if (/[/\\\u0000-\u001f\u007f-\u009f]/.test(cleaned)) return { error: "Folder names cannot contain slashes or control characters." };
  if ([...cleaned].length > 100) return { error: "Use a name of 100 characters or fewer." };
  return { name: cleaned };
}

// The request's own shape; null when it may be sent.
export function checkRequest(request: ImportRequest): string | null {
  if (!UUID.test(request.job_id)) return "The import identifier is invalid.";
  if (request.paths.length > MAX_IMPORT_PATHS) return "Choose no more than 1,000 files at once, or import their parent folder.";
  if (request.paths.length === 0 || request.paths.some((p) => typeof p !== "string" || p.length === 0))
    return "Choose between 1 and 1,000 files or folders.";
  if (request.destination.kind === "new") {
    const named = checkFolderName(request.destination.name);
    if ("error" in named) return named.error;
  }
  return null;
}

export interface ImportBridge {
  pick: (kind: "files" | "folder") => Promise<unknown>;
  start: (request: ImportRequest) => Promise<ImportReport>;
  cancel: (jobId: string) => Promise<null>;
  onProgress: (handler: (progress: unknown) => void) => Promise<() => void>;
}

export function createImportBridge(): ImportBridge {
  return {
    pick: (kind) => invoke("library_pick_import_paths", { kind }),
    start: (request) => invokeChecked("library_import_images", { request }, ImportReportSchema),
    cancel: (jobId) => invoke<null>("library_cancel_import", { jobId }),
    onProgress: (handler) => listen("library-import-progress", (record) => handler(record.payload)),
  };
}

export const newJobId = () => crypto.randomUUID();

// Runs one job: listens to its own progress events (others and malformed ones are
// ignored), starting with a scanning progress of its own, and stops listening whatever
// the outcome.
export async function runImport(
  bridge: ImportBridge,
  request: ImportRequest,
  onProgress: (progress: ImportProgress) => void,
): Promise<ImportReport> {
  const problem = checkRequest(request);
  if (problem) throw new Error(problem);
  let stop: (() => void) | null = null;
  try {
    stop = await bridge.onProgress((payload) => {
      const parsed = ImportProgressSchema;
      try {
        const progress = parsed.read(payload, "library-import-progress");
        if (progress.job_id === request.job_id) onProgress(progress);
      } catch {
        // Not a progress record: ignored.
      }
    });
    onProgress({ job_id: request.job_id, phase: "scanning", current_path: null, completed: 0, total: 0, imported: 0, skipped: 0, failed: 0 });
    return await bridge.start(request);
  } finally {
    stop?.();
  }
}

export const SCREENSHOT_BATCH = 1000;

export function screenshotBatches(paths: string[]): string[][] {
  const batches: string[][] = [];
  for (let i = 0; i < paths.length; i += SCREENSHOT_BATCH) batches.push(paths.slice(i, i + SCREENSHOT_BATCH));
  return batches;
}

// The screenshot setup's import: batches of at most 1,000, each its own unfiled job with
// a new id, one after the other, stopping at the first report with an error.
export async function importScreenshots(
  bridge: ImportBridge,
  paths: string[],
  onProgress: (done: number, total: number) => void,
): Promise<{ imported: number; failed: number; error: string | null }> {
  let imported = 0;
  let failed = 0;
  let before = 0;
  for (const batch of screenshotBatches(paths)) {
    const report = await runImport(bridge, { job_id: newJobId(), paths: batch, destination: { kind: "unfiled" } }, (p) =>
      onProgress(before + p.completed, paths.length),
    );
    imported += report.imported;
    failed += report.failed;
    before += batch.length;
    onProgress(before, paths.length);
    if (report.error) return { imported, failed, error: report.error };
  }
  return { imported, failed, error: null };
}
