// The library window's side of an image import: the dialog's destination checks, the
// paths of a pick or a drop, and the wording of the progress notice, the report notice
// and "Import details". Pure functions here; the job runner is ipc/imports.ts and the
// dialogs and menu are ImportFlow.tsx.
import { checkFolderName } from "../../ipc/imports";
import type { Destination, Folder, ImportProgress, ImportReport } from "../../records/library";

// ---- checks -------------------------------------------------------------------------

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

