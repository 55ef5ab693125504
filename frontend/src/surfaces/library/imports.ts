// The library window's side of an image import: the request and its checks, following
// one job's progress and cancelling it, and the wording of the progress notice, the
// report notice and "Import details". The screenshot setup's batches use the same
// runner. Pure functions here; the dialog and menu are in ImportDialog.tsx.
import { invoke, invokeChecked, listen } from "../../ipc/bridge";
import type { Folder } from "../../ipc/library";
import { bool, int, list, literal, nullable, oneOf, record, text, union, withDefault, type Infer } from "../../records/schema";

const whole = () => int({ min: 0 });

export const MAX_IMPORT_PATHS = 1000;
export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "tif", "tiff", "gif", "bmp"] as const;

export type Destination =
  | { kind: "unfiled" }
  | { kind: "existing"; folder_id: string }
  | { kind: "new"; name: string; parent_id: string | null };

export interface ImportRequest {
  job_id: string;
  paths: string[];
  destination: Destination;
}

export const FileResultSchema = record({
  path: text(),
  item_id: withDefault(nullable(text()), null),
  folder_id: withDefault(nullable(text()), null),
  status: oneOf(["imported", "skipped", "failed"] as const),
  message: withDefault(nullable(text()), null),
});
export type FileResult = Infer<typeof FileResultSchema>;

export const ImportReportSchema = record({
  job_id: text(),
  imported: whole(),
  skipped: whole(),
  failed: whole(),
  cancelled: bool(),
  items: list(FileResultSchema),
  flattened_directories: list(text()),
  destination_folder_id: withDefault(nullable(text()), null),
  error: withDefault(nullable(text()), null),
});
export type ImportReport = Infer<typeof ImportReportSchema>;

export const ImportProgressSchema = record({
  job_id: text(),
  phase: union(literal("scanning"), literal("importing")),
  current_path: nullable(text()),
  completed: whole(),
  total: whole(),
  imported: whole(),
  skipped: whole(),
  failed: whole(),
});
export type ImportProgress = Infer<typeof ImportProgressSchema>;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// ---- checks -------------------------------------------------------------------------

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

const folded = (name: string) => name.normalize("NFKC").trim().toLowerCase();

// The dialog's destination checks against the folders listed now; null when it may start.
export function checkDestination(destination: Destination, folders: Folder[]): string | null {
  if (destination.kind === "existing") {
    return folders.some((f) => f.id === destination.folder_id) ? null : "This folder is no longer in the library. Choose another destination.";
  }
  if (destination.kind === "new") {
    const named = checkFolderName(destination.name);
    if ("error" in named) return named.error;
    if (destination.parent_id !== null && !folders.some((f) => f.id === destination.parent_id && f.parent_id === null))
      return "Choose a top-level parent folder.";
    const taken = folders.some((f) => f.parent_id === destination.parent_id && folded(f.name) === folded(named.name));
    if (taken) return "A folder with this name already exists in that location.";
  }
  return null;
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

// A picker answer: the paths, or null when it is not a list of non-empty strings.
export function pickedPaths(value: unknown): string[] | null {
  if (!Array.isArray(value) || value.some((p) => typeof p !== "string" || p.length === 0)) return null;
  return value as string[];
}

// The file paths of a drop's "text/uri-list" (file: URIs only; comments skipped).
export function droppedPaths(uriList: string): string[] {
  const paths: string[] = [];
  for (const line of uriList.split(/\r?\n/)) {
    const uri = line.trim();
    if (!uri || uri.startsWith("#") || !uri.startsWith("file://")) continue;
    try {
      const url = new URL(uri);
      if (url.hostname && url.hostname !== "localhost") continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // Not a URI: left out.
    }
  }
  return paths;
}

// ---- wording ------------------------------------------------------------------------

export const lastComponent = (path: string) => path.replace(/\/+$/, "").split("/").pop() || path;

const number = (n: number) => n.toLocaleString();

export function progressNotice(progress: ImportProgress, stopping: boolean) {
  const importing = progress.phase === "importing" && progress.total > 0;
  const title = stopping
    ? "Stopping import…"
    : importing
      ? `Importing ${number(Math.min(progress.completed + 1, progress.total))} of ${number(progress.total)}`
      : "Finding images…";
  return {
    title,
    description: progress.current_path ? lastComponent(progress.current_path) : undefined,
    progress: importing ? { value: progress.completed, max: progress.total } : undefined,
  };
}

export interface ReportNotice {
  tone: "error" | "info" | "success";
  title: string;
  description: string;
  review: boolean;
}

export function reportNotice(report: ImportReport, folders: Folder[]): ReportNotice {
  const folder = report.destination_folder_id ? folders.find((f) => f.id === report.destination_folder_id) : undefined;
  let title: string;
  if (report.cancelled) title = "Import stopped";
  else if (report.imported === 0) title = "No images imported";
  else title = `Imported ${number(report.imported)} ${report.imported === 1 ? "image" : "images"}${folder ? ` into “${folder.name}”` : ""}`;
  const parts: string[] = [];
  if (report.failed > 0) parts.push(`${number(report.failed)} couldn’t be imported.`);
  if (report.skipped > 0) parts.push(`${number(report.skipped)} skipped.`);
  if (report.flattened_directories.length > 0) parts.push("Some subfolders were merged to fit.");
  if (report.cancelled && report.imported > 0) parts.push("Images already imported stay in your library.");
  if (report.error) parts.push(report.error);
  const review = report.flattened_directories.length > 0 || report.items.some((i) => i.status !== "imported" || i.message !== null);
  const tone = report.error || (report.imported === 0 && report.failed > 0) ? "error" : review || report.cancelled ? "info" : "success";
  return { tone, title, description: parts.join(" "), review };
}

export function detailsSummary(report: ImportReport) {
  const counts = [`${number(report.imported)} imported`];
  if (report.failed > 0) counts.push(`${number(report.failed)} couldn’t be imported`);
  if (report.skipped > 0) counts.push(`${number(report.skipped)} skipped`);
  const flattened =
    report.flattened_directories.length > 0
      ? `Folders nest two levels deep, so subfolders in ${report.flattened_directories.map((d) => `“${lastComponent(d)}”`).join(", ")} were merged into their parent folder.`
      : null;
  const fallback = { skipped: "Skipped", failed: "Couldn’t be imported", imported: "Imported" } as const;
  const rows = report.items
    .filter((i) => i.status !== "imported" || i.message !== null)
    .map((i) => ({ path: i.path, message: i.message ?? fallback[i.status], status: i.status }));
  return { line: counts.join(" · "), flattened, rows };
}

// ---- running a job --------------------------------------------------------------------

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
