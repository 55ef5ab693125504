// The image import's page rules: the dialog's folder-name and parent checks, the
// progress and report wording, "Import details", drops, one job's own progress, and the
// screenshot setup's batches.
import { describe, expect, it, vi } from "vitest";
import type { Folder } from "../../records/library";
import {
  checkDestination,
  detailsSummary,
  droppedPaths,
  pickedPaths,
  progressNotice,
  reportNotice,
} from "./imports";
import {
  checkFolderName,
  checkRequest,
  importScreenshots,
  runImport,
  type ImportBridge,
} from "../../ipc/imports";
import type { ImportProgress, ImportReport, ImportRequest } from "../../records/library";

const folders: Folder[] = [
  { id: "top", name: "Trips", parent_id: null, count: 0 },
  { id: "child", name: "Rome", parent_id: "top", count: 0 },
];

const report = (over: Partial<ImportReport> = {}): ImportReport => ({
  job_id: "j",
  imported: 0,
  skipped: 0,
  failed: 0,
  cancelled: false,
  items: [],
  flattened_directories: [],
  destination_folder_id: null,
  error: null,
  ...over,
});

const progress = (over: Partial<ImportProgress> = {}): ImportProgress => ({
  job_id: "j",
  phase: "importing",
  current_path: "/pics/a.png",
  completed: 0,
  total: 0,
  imported: 0,
  skipped: 0,
  failed: 0,
  ...over,
});

describe("the import dialog's checks", () => {
  it.each([
    ["", "Enter a folder name."],
    ["   ", "Enter a folder name."],
    ["a/b", "Folder names cannot contain slashes or control characters."],
    ["tab\there", "Folder names cannot contain slashes or control characters."],
    ["x".repeat(101), "Use a name of 100 characters or fewer."],
  ])("refuses the name %j", (name, sentence) => {
    expect(checkFolderName(name)).toEqual({ error: sentence });
  });

  it("cleans a name by NFKC and trimming; 100 characters pass", () => {
    expect(checkFolderName("  ﬁles ")).toEqual({ name: "files" });
    expect(checkFolderName("x".repeat(100))).toEqual({ name: "x".repeat(100) });
  });

  it.each([
    ["a folder gone from the library", { kind: "existing", folder_id: "gone" }, "This folder is no longer in the library. Choose another destination."],
    ["a second-level parent", { kind: "new", name: "New", parent_id: "child" }, "Choose a top-level parent folder."],
    ["a sibling's name in other case", { kind: "new", name: "ROME", parent_id: "top" }, "A folder with this name already exists in that location."],
    ["a top-level name after NFKC", { kind: "new", name: "Trip\uFF53", parent_id: null }, "A folder with this name already exists in that location."],
    ["a new name", { kind: "new", name: "Paris", parent_id: "top" }, null],
    ["an existing folder", { kind: "existing", folder_id: "child" }, null],
    ["All Items", { kind: "unfiled" }, null],
  ] as const)("%s", (_, destination, sentence) => {
    expect(checkDestination(destination, folders)).toBe(sentence);
  });

  it("checks the request before anything is sent", () => {
    const request = (paths: string[], job_id = "0f8fad5b-d9cb-469f-a165-70867728950e"): ImportRequest => ({ job_id, paths, destination: { kind: "unfiled" } });
    expect(checkRequest(request(Array(1001).fill("/a.png")))).toBe("Choose no more than 1,000 files at once, or import their parent folder.");
    expect(checkRequest(request(Array(1000).fill("/a.png")))).toBeNull();
    expect(checkRequest(request(["/a.png", ""]))).toBe("Choose between 1 and 1,000 files or folders.");
    expect(checkRequest(request(["/a.png"], "job"))).toBe("The import identifier is invalid.");
  });

  it("reads picker answers and drops", () => {
    expect(pickedPaths(["/a.png"])).toEqual(["/a.png"]);
    expect(pickedPaths([])).toEqual([]);
    expect(pickedPaths(["/a.png", ""])).toBeNull();
    expect(pickedPaths("/a.png")).toBeNull();
    expect(droppedPaths("file:///home/me/My%20Pictures/a.png\r\n# comment\r\nhttps://example.com/x.png\r\nfile://elsewhere/b.png\r\n")).toEqual([
      "/home/me/My Pictures/a.png",
    ]);
  });
});

describe("the progress notice", () => {
  it.each([
    ["scanning", progress({ phase: "scanning", current_path: null }), false, "Finding images…", undefined],
    ["importing with nothing found yet", progress({ total: 0 }), false, "Finding images…", "a.png"],
    ["the third of five", progress({ completed: 2, total: 5 }), false, "Importing 3 of 5", "a.png"],
    ["the last one done", progress({ completed: 5, total: 5 }), false, "Importing 5 of 5", "a.png"],
    ["after Cancel", progress({ completed: 2, total: 5 }), true, "Stopping import…", "a.png"],
  ])("%s", (_, p, stopping, title, description) => {
    const notice = progressNotice(p, stopping);
    expect(notice.title).toBe(title);
    expect(notice.description).toBe(description);
  });

  it("shows a bar of completed out of total while importing", () => {
    expect(progressNotice(progress({ completed: 2, total: 5 }), false).progress).toEqual({ value: 2, max: 5 });
    expect(progressNotice(progress({ phase: "scanning" }), false).progress).toBeUndefined();
  });
});

describe("the report notice", () => {
  it("a cancelled import that stored three", () => {
    const n = reportNotice(report({ cancelled: true, imported: 3 }), folders);
    expect(n).toEqual({ tone: "info", title: "Import stopped", description: "Images already imported stay in your library.", review: false });
  });

  it("nothing imported and two failed is an error", () => {
    const items = ["/a.png", "/b.png"].map((path) => ({ path, item_id: null, folder_id: null, status: "failed" as const, message: "Damaged" }));
    const n = reportNotice(report({ failed: 2, items }), folders);
    expect(n.tone).toBe("error");
    expect(n.title).toBe("No images imported");
    expect(n.description).toBe("2 couldn’t be imported.");
    expect(n.review).toBe(true);
  });

  it("names the folder and every reason, and says the error", () => {
    const n = reportNotice(
      report({ imported: 1234, skipped: 2, failed: 1, flattened_directories: ["/x/Deep"], destination_folder_id: "top", error: "The library is unavailable." }),
      folders,
    );
    expect(n.title).toBe("Imported 1,234 images into “Trips”");
    expect(n.description).toBe("1 couldn’t be imported. 2 skipped. Some subfolders were merged to fit. The library is unavailable.");
    expect(n.tone).toBe("error");
  });

  it("one clean image is a success without review", () => {
    const items = [{ path: "/a.png", item_id: "i", folder_id: null, status: "imported" as const, message: null }];
    expect(reportNotice(report({ imported: 1, items }), folders)).toEqual({ tone: "success", title: "Imported 1 image", description: "", review: false });
  });

  it("Import details lists what needs a look", () => {
    const items = [
      { path: "/a.png", item_id: "i", folder_id: null, status: "imported" as const, message: null },
      { path: "/b.gif", item_id: "j", folder_id: null, status: "imported" as const, message: "Imported as a still image; animation and additional pages are not retained." },
      { path: "/c.txt", item_id: null, folder_id: null, status: "skipped" as const, message: null },
      { path: "/d.png", item_id: null, folder_id: null, status: "failed" as const, message: null },
    ];
    const summary = detailsSummary(report({ imported: 2, skipped: 1, failed: 1, items, flattened_directories: ["/x/A", "/x/B/"] }));
    expect(summary.line).toBe("2 imported · 1 couldn’t be imported · 1 skipped");
    expect(summary.flattened).toBe("Folders nest two levels deep, so subfolders in “A”, “B” were merged into their parent folder.");
    expect(summary.rows.map((r) => [r.path, r.message])).toEqual([
      ["/b.gif", "Imported as a still image; animation and additional pages are not retained."],
      ["/c.txt", "Skipped"],
      ["/d.png", "Couldn’t be imported"],
    ]);
  });
});

// A bridge whose jobs answer at once, after one progress event of their own and one of
// another job; `reports` shapes each job's report.
function scriptedBridge(reports: (request: ImportRequest) => Partial<ImportReport>) {
  let handler: ((payload: unknown) => void) | null = null;
  const started: ImportRequest[] = [];
  const bridge: ImportBridge = {
    pick: vi.fn(),
    cancel: vi.fn(async () => null),
    onProgress: vi.fn(async (h) => {
      handler = h;
      return () => (handler = null);
    }),
    start: vi.fn(async (request: ImportRequest) => {
      started.push(request);
      handler?.({ ...progress({ job_id: "someone-else", completed: 99, total: 100 }) });
      handler?.({ junk: true });
      handler?.(progress({ job_id: request.job_id, completed: request.paths.length, total: request.paths.length }));
      return report({ job_id: request.job_id, imported: request.paths.length, ...reports(request) });
    }),
  };
  return { bridge, started, listening: () => handler !== null };
}

describe("running a job", () => {
  it("follows only its own progress and stops listening afterwards", async () => {
    const { bridge, listening } = scriptedBridge(() => ({}));
    const seen: ImportProgress[] = [];
    const request = { job_id: "0f8fad5b-d9cb-469f-a165-70867728950e", paths: ["/a.png"], destination: { kind: "unfiled" as const } };
    await runImport(bridge, request, (p) => seen.push(p));
    expect(seen.map((p) => [p.phase, p.completed])).toEqual([
      ["scanning", 0],
      ["importing", 1],
    ]);
    expect(listening()).toBe(false);
  });

  it("imports screenshots in batches of 1,000, 1,000 and 500, each a new job", async () => {
    const { bridge, started } = scriptedBridge(() => ({ failed: 1 }));
    const paths = Array.from({ length: 2500 }, (_, i) => `/shots/Screenshot ${i}.png`);
    const done: number[] = [];
    const result = await importScreenshots(bridge, paths, (n) => done.push(n));
    expect(started.map((r) => r.paths.length)).toEqual([1000, 1000, 500]);
    expect(new Set(started.map((r) => r.job_id)).size).toBe(3);
    for (const r of started) {
      expect(r.job_id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(r.destination).toEqual({ kind: "unfiled" });
    }
    expect(started.flatMap((r) => r.paths)).toEqual(paths);
    expect(result).toEqual({ imported: 2500, failed: 3, error: null });
    expect(done.at(-1)).toBe(2500);
  });

  it("stops at the first batch whose report has an error", async () => {
    const { bridge, started } = scriptedBridge((r) => (started.length === 1 ? { error: "The library is unavailable.", imported: r.paths.length - 10 } : {}));
    const paths = Array.from({ length: 2500 }, (_, i) => `/shots/${i}.png`);
    const result = await importScreenshots(bridge, paths, () => {});
    expect(started).toHaveLength(1);
    expect(result).toEqual({ imported: 990, failed: 0, error: "The library is unavailable." });
  });
});
