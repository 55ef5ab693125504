// A scripted library bridge for the library page's tests: `count` items of text, pages
// answered with the index as cursor, and every other command a mock.
import { vi } from "vitest";
import type { Item, ItemSummary, Page, Query } from "../../records/library";

export const summary = (n: number, patch: Partial<ItemSummary> = {}): ItemSummary => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
  revision_id: `r${n}`,
  title: `Item ${n}`,
  kind: "text",
  created_at: "2026-12-01T10:00:00Z",
  trashed_at: null,
  source_app: null,
  tags: [],
  excerpt: "",
  color: null,
  duration_seconds: null,
  width: undefined,
  height: undefined,
  ...patch,
});

export const item = (s: ItemSummary, patch: Partial<Item> = {}): Item => ({
  id: s.id,
  revision_id: s.revision_id,
  created_at: s.created_at,
  updated_at: s.created_at,
  trashed_at: s.trashed_at,
  title: s.title,
  note: "",
  tags: [],
  context: { capture_mode: "text", captured_at: s.created_at, sources: [], ocr_text: "", region: null },
  payload: { kind: "text", text: "hello" },
  ...patch,
});

// A library of `count` items answering pages of `limit` with the index as cursor.
export function fakeBridge(count = 0) {
  // The end of a drag of files, as the shell tells it.
  let dragEnded: (() => void) | null = null;
  const all = Array.from({ length: count }, (_, i) => summary(i + 1));
  const page = (q: Query): Page => {
    const source = q.ids ? all.filter((i) => q.ids!.includes(i.id)) : all.filter((i) => i.title.toLowerCase().includes(q.text.toLowerCase()));
    const start = q.cursor ? Number(q.cursor) : 0;
    const items = source.slice(start, start + q.limit);
    return { items, next_cursor: start + q.limit < source.length ? String(start + q.limit) : null, total: source.length };
  };
  return {
    all,
    endDrag: () => dragEnded?.(),
    query: vi.fn(async (q: Query) => page(q)),
    facets: vi.fn(async () => ({ total: count, collections: { all: count, inbox: 0, recent: 0, trash: 0 }, sources: [], tags: [], types: {} })),
    get: vi.fn(async (id: string) => item(all.find((i) => i.id === id) ?? summary(999, { id }))),
    update: vi.fn(async (id: string, _rev: string, title: string) => item(all.find((i) => i.id === id)!, { title, revision_id: "new" })),
    trash: vi.fn(async (id: string, _rev: string, _trashed: boolean) => item(all.find((i) => i.id === id)!)),
    emptyTrash: vi.fn(async () => 0),
    mediaBase: vi.fn(async () => "quorbit-video://localhost/token"),
    video: vi.fn(),
    takeSearch: vi.fn(async (): Promise<unknown> => null),
    folders: vi.fn(async () => []),
    createFolder: vi.fn(async (name: string) => ({ id: "f1", name, parent_id: null, count: 0 })),
    renameFolder: vi.fn(),
    moveFolder: vi.fn(),
    deleteFolder: vi.fn(async () => null),
    moveItems: vi.fn(async () => null),
    lastImport: vi.fn(async () => null),
    undoImport: vi.fn(async () => 0),
    backup: vi.fn(async () => "Backed up 3 items to /tmp/b"),
    restore: vi.fn(async () => null),
    verify: vi.fn(async () => "Verified 3 items and 3 media files."),
    rebuild: vi.fn(async () => "Rebuilt the search index for 3 items."),
    openItem: vi.fn(async () => null),
    reveal: vi.fn(async () => null),
    copyItem: vi.fn(async () => null),
    exportItem: vi.fn(async () => true),
    shareLink: vi.fn(),
    copyShareLink: vi.fn(),
    shares: vi.fn(async () => [] as { id: string; source_id: string | null }[]),
    dragsFiles: vi.fn(() => true),
    drag: vi.fn(async () => null),
    onDragEnded: vi.fn((handler: () => void) => {
      dragEnded = handler;
      return () => {};
    }),
  };
}
