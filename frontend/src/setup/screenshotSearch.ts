// The screenshot-folder search's pure side: its states, what each state says, and how
// the folder is named. The store runs the search (screenshotStore.ts); the tour and the
// Capture section show it (ScreenshotImport.tsx).
// The shell's path facility that answers the home folder, which the folder row writes as "~".
export const HOME_FOLDER = "shell:path.home";

export type Search =
  | { kind: "idle" } // a protected folder that waits for "Find screenshots"
  | { kind: "looking" }
  | { kind: "failed"; message: string }
  | { kind: "found"; paths: string[]; already: number }
  | { kind: "importing"; done: number; total: number }
  | { kind: "imported"; imported: number; failed: number; error: string | null };

// What a search row shows: a title, a description and, for new screenshots or a failure,
// a button.
export interface SearchView {
  title: string;
  description: string;
  action?: "import" | "retry" | "find";
  actionLabel?: string;
  progress?: number; // 0..1 while importing
  alert?: boolean;
}

const number = (n: number) => n.toLocaleString("en-US");

// "1 screenshot", "1,234 screenshots".
export const screenshotCount = (n: number) => `${number(n)} ${n === 1 ? "screenshot" : "screenshots"}`;

// Linux marks no file as a screenshot: a screenshot is a picture its screenshot tool saved
// into the screenshots folder or named "Screenshot…".
const ONLY = "Only images saved as screenshots";

export function searchView(search: Search): SearchView | null {
  switch (search.kind) {
    case "idle":
      return { title: "Screenshots already there", description: `${ONLY} count.`, action: "find", actionLabel: "Find screenshots" };
    case "looking":
      return { title: "Looking for screenshots…", description: ONLY };
    case "failed":
      return { title: "Couldn’t look in this folder", description: search.message, action: "retry", actionLabel: "Try again", alert: true };
    case "found": {
      const n = search.paths.length;
      const already = search.already;
      if (n > 0)
        return already > 0
          ? {
              title: `${screenshotCount(n)} not in your Library yet`,
              description: `${screenshotCount(already)} here ${already === 1 ? "is" : "are"} already in your Library.`,
              action: "import",
              actionLabel: `Import ${screenshotCount(n)}`,
            }
          : {
              title: `${screenshotCount(n)} already there`,
              description: `${ONLY}, not other files.`,
              action: "import",
              actionLabel: `Import ${screenshotCount(n)}`,
            };
      if (already > 0)
        return {
          title: "Already in your Library",
          description: `The ${already === 1 ? "screenshot" : screenshotCount(already)} here ${already === 1 ? "was" : "were"} imported before.`,
        };
      return { title: "No screenshots here yet", description: `${ONLY} count.` };
    }
    case "importing":
      return {
        title: `Importing ${number(search.done)} of ${number(search.total)}…`,
        description: "",
        progress: search.total > 0 ? Math.min(search.done / search.total, 1) : 0,
      };
    case "imported": {
      const title = search.imported > 0 ? `${screenshotCount(search.imported)} imported` : "Nothing was imported";
      const description = search.error
        ? search.error
        : search.failed > 0
          ? `They’re in your library. ${number(search.failed)} couldn’t be read.`
          : "They’re in your library.";
      return { title, description, alert: search.error !== null };
    }
  }
}

// The Capture section shows the row only while the search has something to say: not
// while idle, and not after a search that found nothing new and nothing imported before.
export function worthShowing(search: Search): boolean {
  if (search.kind === "idle") return false;
  if (search.kind === "found") return search.paths.length > 0 || search.already > 0;
  return true;
}

// The folder as the tour's row names it: its last component ("Home" for the home folder
// itself), and its path with the home folder written as "~".
export function folderName(path: string, home: string | undefined): string {
  const trimmed = path.replace(/\/+$/, "");
  if (home !== undefined && trimmed === home.replace(/\/+$/, "")) return "Home";
  return trimmed.split("/").pop() || "Home";
}

export function tildePath(path: string, home: string | undefined): string {
  if (!home) return path;
  const base = home.replace(/\/+$/, "");
  if (path === base) return "~";
  return path.startsWith(`${base}/`) ? `~${path.slice(base.length)}` : path;
}
