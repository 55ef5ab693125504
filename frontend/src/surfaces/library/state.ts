// The library window's state, its views and the viewer's draft: the records the store
// and its parts share.
import {
  MAX_TEXT,
  type Facets,
  type Folder,
  type ImportRecord,
  type Item,
  type ItemSummary,
  type Kind,
  type Sort,
} from "../../records/library";
import type { LibraryBridge } from "../../ipc/library";
import type { ClipboardBridge } from "../../ipc/clipboard";
import type { ClipboardEntry } from "../../records/clipboard";
import type { Notice } from "../../ui/notices";
import type { Trash } from "../../platform/conventions";

export type View =
  | { kind: "collection"; collection: "all" | "inbox" | "recent" }
  | { kind: "trash" }
  | { kind: "folder"; id: string }
  | { kind: "import"; id: string }
  | { kind: "shared" }
  | { kind: "clipboard" };

export const ALL: View = { kind: "collection", collection: "all" };

export interface Draft {
  title: string;
  note: string;
  tags: string[];
}

export interface Detail {
  item: Item;
  draft: Draft;
  saving: boolean;
  conflict: boolean;
}

export interface LibraryState {
  mediaBase: string | null;
  view: View;
  text: string;
  kind: Kind | null;
  app: string | null;
  tags: string[];
  sort: Sort;
  items: ItemSummary[];
  total: number | null;
  next: string | null; // the next page's cursor (or, in Shared, the next identifier page)
  // How many searches have put their first page in place: the grid goes back to its top
  // for each new one (a refresh keeps the place).
  searches: number;
  loading: boolean;
  loaded: boolean;
  selected: Set<string>;
  anchor: string | null;
  focused: string | null;
  facets: Facets | null;
  folders: Folder[];
  lastImport: ImportRecord | null;
  sharedIds: string[];
  detail: Detail | null;
  sidebarOpen: boolean;
  savingFolder: boolean;
  // The clipboard history under Clipboard in the sidebar, when the setting shows it.
  clipboardShown: boolean;
  clipboard: ClipboardEntry[];
}

// The questions the page puts to the user; a scripted answer in tests.
export interface Ask {
  confirm(message: string, action: string): Promise<boolean>;
}

export interface LibraryStoreOptions {
  bridge: Pick<LibraryBridge, keyof LibraryBridge>;
  clipboard?: Pick<ClipboardBridge, "query" | "copy" | "remove" | "saveToLibrary" | "edit">;
  notify: (notice: Notice) => void;
  ask: Ask;
  trash: Trash;
  // Waits for the next frame: the search sends at most one query a frame.
  frame?: (fn: () => void) => void;
  developerStatus?: () => void;
}

export const emptyDraft = (item: Item): Draft => ({
  title: item.title,
  note: item.note,
  tags: item.tags.filter((t) => !t.suppressed).map((t) => t.name),
});

const sameDraft = (a: Draft, b: Draft) =>
  a.title === b.title && a.note === b.note && a.tags.length === b.tags.length && a.tags.every((t, i) => t === b.tags[i]);

export const isDirty = (detail: Detail | null) => !!detail && !sameDraft(detail.draft, emptyDraft(detail.item));

export const sameView = (a: View, b: View) => JSON.stringify(a) === JSON.stringify(b);

export const cut = (text: string) => [...text].slice(0, MAX_TEXT).join("");

// What the store's parts share: the state they change, the options it was made with, the
// call that tells the page, and the sentence of a failure.
export interface StoreParts {
  state: LibraryState;
  options: LibraryStoreOptions;
  changed: () => void;
  fail: (title: string, error: unknown) => void;
}
