// The library window's state and everything it does, outside the components: the search
// (one query per keystroke, older answers dropped), paging, selection, the item open in
// the viewer with its unsaved edits, folders, trash, imports, maintenance and the requests
// other parts of the program park for this window. Back-end events go through
// `applyEvent`; every failure reaches the page as the back end's sentence.
import { errorMessage } from "../../ipc/bridge";
import {
  LibraryRequestSchema,
  MAX_TEXT,
  PAGE_SIZE,
  idPages,
  type Facets,
  type Folder,
  type ImportRecord,
  type Item,
  type ItemSummary,
  type Kind,
  type Query,
  type Sort,
} from "../../records/library";
import type { LibraryBridge } from "../../ipc/library";
import type { ClipboardBridge } from "../../ipc/clipboard";
import type { ClipboardEntry } from "../../records/clipboard";
import { attempt } from "../../records/schema";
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

const emptyDraft = (item: Item): Draft => ({
  title: item.title,
  note: item.note,
  tags: item.tags.filter((t) => !t.suppressed).map((t) => t.name),
});

const sameDraft = (a: Draft, b: Draft) =>
  a.title === b.title && a.note === b.note && a.tags.length === b.tags.length && a.tags.every((t, i) => t === b.tags[i]);

export const isDirty = (detail: Detail | null) => !!detail && !sameDraft(detail.draft, emptyDraft(detail.item));

export const sameView = (a: View, b: View) => JSON.stringify(a) === JSON.stringify(b);

const cut = (text: string) => [...text].slice(0, MAX_TEXT).join("");

export function createLibraryStore(options: LibraryStoreOptions) {
  const { bridge, notify, ask, trash } = options;
  const frame = options.frame ?? ((fn: () => void) => requestAnimationFrame(() => fn()));
  const listeners = new Set<() => void>();
  const state: LibraryState = {
    mediaBase: null,
    view: ALL,
    text: "",
    kind: null,
    app: null,
    tags: [],
    sort: "newest",
    items: [],
    total: null,
    next: null,
    searches: 0,
    loading: false,
    loaded: false,
    selected: new Set(),
    anchor: null,
    focused: null,
    facets: null,
    folders: [],
    lastImport: null,
    sharedIds: [],
    detail: null,
    sidebarOpen: true,
    savingFolder: false,
    clipboardShown: false,
    clipboard: [],
  };
  // Every search gets a number; an answer whose number is not the latest is dropped.
  let generation = 0;
  let pagingCursor: string | null | undefined;
  let queued = false;
  let searchedThisFrame = false;
  // When the search text last changed: "library-keystroke" measures from it to the frame
  // after its results were put in place.
  let typedAt: number | null = null;
  // "library-changed" while a refresh runs asks for one more refresh after it, not one each.
  let refreshing: Promise<void> | null = null;
  let refreshAgain = false;

  const changed = () => listeners.forEach((l) => l());
  const fail = (title: string, error: unknown) => notify({ tone: "error", title, description: errorMessage(error) });

  function queryFor(cursor: string | null, ids?: string[]): Query {
    const view = state.view;
    const query: Query = {
      text: cut(state.text),
      kind: state.kind,
      app: state.app,
      tags: state.tags,
      in_trash: view.kind === "trash",
      collection: view.kind === "collection" ? view.collection : view.kind === "trash" ? "trash" : "all",
      folder_id: view.kind === "folder" ? view.id : null,
      sort: state.sort,
      limit: PAGE_SIZE,
      cursor,
    };
    if (view.kind === "import") query.import_id = view.id;
    if (ids) query.ids = ids;
    return query;
  }

  // The first page of the current search, from the Shared list's first identifier page
  // in that view.
  async function firstPage(): Promise<{ items: ItemSummary[]; total: number | null; next: string | null }> {
    if (state.view.kind === "shared") {
      const pages = idPages(state.sharedIds);
      if (pages.length === 0) return { items: [], total: 0, next: null };
      const page = await bridge.query(queryFor(null, pages[0]));
      return { items: page.items, total: state.sharedIds.length, next: pages.length > 1 ? "1" : null };
    }
    const page = await bridge.query(queryFor(null));
    return { items: page.items, total: page.total, next: page.next_cursor };
  }

  async function searchClipboard(mine: number) {
    try {
      const page = await options.clipboard!.query(cut(state.text), "all", 200);
      if (mine !== generation) return;
      state.clipboard = page.entries;
      state.items = [];
      state.total = page.total;
      state.next = null;
    } catch (error) {
      if (mine === generation) fail("Couldn’t load the clipboard history", error);
    }
  }

  async function search() {
    const mine = ++generation;
    if (state.view.kind === "clipboard" && options.clipboard) {
      state.loading = true;
      await searchClipboard(mine);
      if (mine === generation) {
        state.loading = false;
        state.loaded = true;
        changed();
      }
      return;
    }
    pagingCursor = undefined;
    state.loading = true;
    changed();
    try {
      const page = await firstPage();
      if (mine !== generation) return;
      state.items = page.items;
      state.total = page.total;
      state.next = page.next;
      state.searches++;
      keepSelection();
      const start = typedAt;
      typedAt = null;
      if (start !== null && typeof requestAnimationFrame === "function")
        requestAnimationFrame(() => setTimeout(() => performance.measure("library-keystroke", { start }), 0));
    } catch (error) {
      if (mine === generation) fail("Couldn’t search the library", error);
    } finally {
      if (mine === generation) {
        state.loading = false;
        state.loaded = true;
        changed();
      }
    }
  }

  // At most one query per frame: the first keystroke of a frame searches at once (no wait
  // for the next frame before the request leaves); later keystrokes in the same frame send
  // one query in the next frame, with the text as it is then. Every other change searches
  // at once.
  function searchSoon() {
    if (searchedThisFrame) {
      queued = true;
      return;
    }
    searchedThisFrame = true;
    frame(() => {
      searchedThisFrame = false;
      if (!queued) return;
      queued = false;
      searchSoon();
    });
    void search();
  }

  function keepSelection() {
    const ids = new Set(state.items.map((i) => i.id));
    if (state.detail) ids.add(state.detail.item.id);
    for (const id of [...state.selected]) if (!ids.has(id)) state.selected.delete(id);
    if (state.focused && !ids.has(state.focused)) state.focused = null;
  }

  // The next page as the end of the grid nears; one request per cursor.
  async function loadMore() {
    const cursor = state.next;
    if (cursor === null || pagingCursor === cursor) return;
    pagingCursor = cursor;
    const mine = generation;
    try {
      let items: ItemSummary[];
      let next: string | null;
      if (state.view.kind === "shared") {
        const pages = idPages(state.sharedIds);
        const index = Number(cursor);
        items = (await bridge.query(queryFor(null, pages[index]))).items;
        next = index + 1 < pages.length ? String(index + 1) : null;
      } else {
        const page = await bridge.query(queryFor(cursor));
        items = page.items;
        next = page.next_cursor;
        if (page.total !== null && mine === generation) state.total = page.total;
      }
      if (mine !== generation) return;
      const known = new Set(state.items.map((i) => i.id));
      state.items = [...state.items, ...items.filter((i) => !known.has(i.id))];
      state.next = next;
      changed();
    } catch (error) {
      if (mine === generation) {
        pagingCursor = undefined;
        fail("Couldn’t load more items", error);
      }
    }
  }

  // The items shown, read again page by page up to as many as were loaded, then put in
  // place at once (the selection kept by id); the sidebar's counts with them.
  async function refreshNow() {
    if (state.view.kind === "clipboard") {
      await search();
      return;
    }
    const mine = ++generation;
    const wanted = Math.max(state.items.length, 1);
    try {
      let { items, total, next } = await firstPage();
      while (items.length < wanted && next !== null && mine === generation) {
        if (state.view.kind === "shared") {
          const pages = idPages(state.sharedIds);
          const index = Number(next);
          items = [...items, ...(await bridge.query(queryFor(null, pages[index]))).items];
          next = index + 1 < pages.length ? String(index + 1) : null;
        } else {
          const page = await bridge.query(queryFor(next));
          items = [...items, ...page.items];
          next = page.next_cursor;
        }
      }
      if (mine !== generation) return;
      state.items = items;
      state.total = total;
      state.next = next;
      pagingCursor = undefined;
      keepSelection();
      state.loaded = true;
      changed();
    } catch (error) {
      if (mine === generation) fail("Couldn’t refresh the library", error);
    }
    await Promise.all([loadSidebar(), refreshDetail()]);
  }

  function refresh(): Promise<void> {
    if (refreshing) {
      refreshAgain = true;
      return refreshing;
    }
    refreshing = (async () => {
      do {
        refreshAgain = false;
        await refreshNow();
      } while (refreshAgain);
      refreshing = null;
    })();
    return refreshing;
  }

  async function loadSidebar() {
    const [facets, folders, last] = await Promise.allSettled([
      bridge.facets(state.view.kind === "trash"),
      bridge.folders(),
      bridge.lastImport(),
    ]);
    if (facets.status === "fulfilled") state.facets = facets.value;
    if (folders.status === "fulfilled") state.folders = folders.value;
    if (last.status === "fulfilled") state.lastImport = last.value;
    changed();
  }

  async function loadShared() {
    try {
      const shares = await bridge.shares();
      const ids = [...new Set(shares.map((s) => s.source_id).filter((id): id is string => !!id))];
      state.sharedIds = ids;
    } catch {
      state.sharedIds = [];
    }
  }

  // The item in the viewer read again after a change elsewhere; its unsaved edits stay.
  async function refreshDetail() {
    const detail = state.detail;
    if (!detail || isDirty(detail)) return;
    try {
      const item = await bridge.get(detail.item.id);
      if (state.detail?.item.id !== item.id || isDirty(state.detail)) return;
      state.detail = { item, draft: emptyDraft(item), saving: false, conflict: false };
      changed();
    } catch {
      // The item went (emptied from Trash, an import undone): the viewer closes.
      if (state.detail?.item.id === detail.item.id) state.detail = null;
      changed();
    }
  }

  // Unsaved edits ask before they are left.
  async function mayLeave(): Promise<boolean> {
    if (!isDirty(state.detail)) return true;
    return ask.confirm("Discard your unsaved changes to this item?", "Discard Changes");
  }

  function resetFilters() {
    state.view = ALL;
    state.kind = null;
    state.app = null;
    state.tags = [];
  }

  const byId = (id: string) => state.items.find((i) => i.id === id) ?? null;
  const selectedItems = () => state.items.filter((i) => state.selected.has(i.id));

  const store = {
    state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    async start() {
      try {
        state.mediaBase = await bridge.mediaBase();
      } catch (error) {
        fail("Couldn’t load the library’s pictures", error);
      }
      changed();
      await Promise.all([search(), loadSidebar()]);
    },

    // ---- search and filters -------------------------------------------------------
    setText(text: string) {
      state.text = text;
      typedAt ??= performance.now();
      changed();
      searchSoon();
    },
    async setView(view: View) {
      if (sameView(view, state.view)) return;
      if (!(await mayLeave())) return;
      state.view = view;
      state.detail = null;
      state.selected.clear();
      if (view.kind === "shared") await loadShared();
      void loadSidebar();
      await search();
    },
    setKind(kind: Kind | null) {
      state.kind = kind;
      void search();
    },
    setApp(app: string | null) {
      state.app = app;
      void search();
    },
    toggleTag(tag: string) {
      state.tags = state.tags.includes(tag) ? state.tags.filter((t) => t !== tag) : [...state.tags, tag];
      void search();
    },
    setSort(sort: Sort) {
      state.sort = sort;
      void search();
    },
    loadMore,
    refresh,
    toggleSidebar() {
      state.sidebarOpen = !state.sidebarOpen;
      changed();
    },

    // ---- selection -------------------------------------------------------------------
    select(id: string, how: { toggle?: boolean; range?: boolean } = {}) {
      if (how.range && state.anchor) {
        const ids = state.items.map((i) => i.id);
        const [a, b] = [ids.indexOf(state.anchor), ids.indexOf(id)].sort((x, y) => x - y);
        if (a >= 0 && b >= 0) {
          if (!how.toggle) state.selected.clear();
          ids.slice(a, b + 1).forEach((x) => state.selected.add(x));
        }
      } else if (how.toggle) {
        if (state.selected.has(id)) state.selected.delete(id);
        else state.selected.add(id);
        state.anchor = id;
      } else {
        state.selected = new Set([id]);
        state.anchor = id;
      }
      state.focused = id;
      changed();
    },
    selectAll() {
      state.selected = new Set(state.items.map((i) => i.id));
      changed();
    },
    clearSelection() {
      state.selected.clear();
      changed();
    },
    // Moves the focus by a number of tiles (arrows, Page keys, Home and End), selecting
    // the tile it lands on; the page loads more as it nears the end.
    moveFocus(by: number, extend = false) {
      if (state.items.length === 0) return;
      const at = state.focused ? state.items.findIndex((i) => i.id === state.focused) : -1;
      const to = Math.max(0, Math.min(state.items.length - 1, at < 0 ? 0 : at + by));
      store.select(state.items[to].id, { range: extend });
      if (to >= state.items.length - PAGE_SIZE / 4) void loadMore();
    },

    // ---- the viewer --------------------------------------------------------------------
    async openDetail(id: string) {
      if (state.detail?.item.id === id) return;
      if (!(await mayLeave())) return;
      try {
        const item = await bridge.get(id);
        state.detail = { item, draft: emptyDraft(item), saving: false, conflict: false };
      } catch (error) {
        fail("Couldn’t open the item", error);
      }
      changed();
    },
    async closeDetail() {
      if (!(await mayLeave())) return false;
      state.detail = null;
      changed();
      return true;
    },
    editDraft(patch: Partial<Draft>) {
      if (!state.detail) return;
      state.detail = { ...state.detail, draft: { ...state.detail.draft, ...patch } };
      changed();
    },
    async saveDetail() {
      const detail = state.detail;
      if (!detail || detail.saving) return;
      state.detail = { ...detail, saving: true };
      changed();
      const { title, note, tags } = detail.draft;
      try {
        const item = await bridge.update(detail.item.id, detail.item.revision_id, cut(title), cut(note), tags);
        if (state.detail?.item.id === item.id) state.detail = { item, draft: emptyDraft(item), saving: false, conflict: false };
      } catch (error) {
        // A change made elsewhere first: the sentence shows unchanged, with Reload.
        const conflict = /changed/i.test(errorMessage(error));
        if (state.detail?.item.id === detail.item.id) state.detail = { ...state.detail, saving: false, conflict };
        notify({
          tone: "error",
          title: "Couldn’t save the item",
          description: errorMessage(error),
          action: conflict ? { label: "Reload", onSelect: () => void store.reloadDetail() } : undefined,
        });
      }
      changed();
    },
    // The item's latest information replaces the viewer's, unsaved edits dropped.
    async reloadDetail() {
      const detail = state.detail;
      if (!detail) return;
      try {
        const item = await bridge.get(detail.item.id);
        state.detail = { item, draft: emptyDraft(item), saving: false, conflict: false };
      } catch (error) {
        fail("Couldn’t reload the item", error);
      }
      changed();
    },

    // ---- trash ---------------------------------------------------------------------------
    async moveToTrash(ids: string[] = [...state.selected]) {
      const items = ids.map(byId).filter((i): i is ItemSummary => !!i && i.trashed_at === null);
      if (items.length === 0) return;
      const message = items.length === 1 ? trash.confirmOne : trash.confirmMany.replace("{count}", String(items.length));
      if (!(await ask.confirm(message, trash.moveTo))) return;
      if (state.detail && items.some((i) => i.id === state.detail!.item.id)) state.detail = null;
      let moved = 0;
      for (const item of items) {
        try {
          await bridge.trash(item.id, item.revision_id, true);
          moved++;
        } catch (error) {
          fail(`Couldn’t move “${item.title}” to ${trash.name}`, error);
        }
      }
      for (const item of items) state.selected.delete(item.id);
      if (moved > 0) notify({ tone: "success", title: moved === 1 ? `1 item ${trash.moved}` : `${moved} items ${trash.moved}` });
      await refresh();
    },
    async restore(ids: string[] = [...state.selected]) {
      const items = ids.map(byId).filter((i): i is ItemSummary => !!i && i.trashed_at !== null);
      let restored = 0;
      for (const item of items) {
        try {
          await bridge.trash(item.id, item.revision_id, false);
          restored++;
        } catch (error) {
          fail(`Couldn’t restore “${item.title}”`, error);
        }
      }
      if (restored > 0)
        notify({ tone: "success", title: restored === 1 ? `1 item restored ${trash.from}` : `${restored} items restored ${trash.from}` });
      await refresh();
    },
    async emptyTrash() {
      if (!(await ask.confirm(`${trash.empty}? Its items are deleted for good.`, trash.empty))) return;
      try {
        const count = await bridge.emptyTrash();
        notify({ tone: "success", title: count === 1 ? "Deleted 1 item for good" : `Deleted ${count} items for good` });
      } catch (error) {
        fail(`Couldn’t empty ${trash.name}`, error);
      }
      await refresh();
    },

    // ---- folders -----------------------------------------------------------------------
    async folderChange<T>(title: string, work: () => Promise<T>): Promise<T | null> {
      state.savingFolder = true;
      try {
        return await work();
      } catch (error) {
        fail(title, error);
        return null;
      } finally {
        state.savingFolder = false;
        void loadSidebar();
      }
    },
    createFolder: (name: string, parentId: string | null = null) =>
      store.folderChange("Couldn’t create the folder", () => bridge.createFolder(name, parentId)),
    renameFolder: (id: string, name: string) =>
      store.folderChange("Couldn’t rename the folder", () => bridge.renameFolder(id, name)),
    moveFolder: (id: string, parentId: string | null) =>
      store.folderChange("Couldn’t move the folder", () => bridge.moveFolder(id, parentId)),
    async deleteFolder(folder: Folder) {
      if (!(await ask.confirm(`Delete the folder “${folder.name}”? Its items stay in the library.`, "Delete Folder"))) return;
      const done = await store.folderChange("Couldn’t delete the folder", () => bridge.deleteFolder(folder.id).then(() => true));
      if (done && state.view.kind === "folder" && state.view.id === folder.id) await store.setView(ALL);
    },
    async moveItems(ids: string[], folderId: string | null) {
      if (ids.length === 0) return;
      const done = await store.folderChange("Couldn’t move the items", () => bridge.moveItems(ids, folderId).then(() => true));
      if (done) await refresh();
    },

    // ---- imports and maintenance -----------------------------------------------------------
    async undoImport(record: ImportRecord) {
      try {
        const count = await bridge.undoImport(record.id);
        notify({ tone: "success", title: count === 1 ? `1 imported item ${trash.moved}` : `${count} imported items ${trash.moved}` });
      } catch (error) {
        fail("Couldn’t undo the import", error);
      }
      await refresh();
    },
    // After an import from another application: its items, with the search text and the
    // filters cleared.
    async showLastImport() {
      let last: ImportRecord | null = null;
      try {
        last = await bridge.lastImport();
      } catch (error) {
        fail("Couldn’t show the import", error);
      }
      state.lastImport = last;
      if (!last) return;
      state.text = "";
      state.kind = null;
      state.app = null;
      state.tags = [];
      await store.setView({ kind: "import", id: last.id });
    },
    async maintenance(what: "backup" | "restore" | "verify" | "rebuild") {
      const titles = {
        backup: "Couldn’t back up the library",
        restore: "Couldn’t restore the library",
        verify: "The library has problems",
        rebuild: "Couldn’t rebuild the search index",
      };
      try {
        const report = await bridge[what]();
        if (report) notify({ tone: "success", title: report });
      } catch (error) {
        fail(titles[what], error);
      }
      if (what === "restore" || what === "rebuild") await refresh();
    },

    // ---- requests parked for this window ------------------------------------------------------
    async takeRequest() {
      let answer: unknown;
      try {
        answer = await bridge.takeSearch();
      } catch (error) {
        console.error("Could not take the library request", error);
        return;
      }
      if (answer === null) return;
      const request = attempt(LibraryRequestSchema, answer)?.value;
      if (!request) {
        console.error("The library request did not fit its record", answer);
        return;
      }
      if (request.kind === "search" && request.query.trim() === "") return;
      if (state.savingFolder) return;
      if (!(await mayLeave())) return;
      state.detail = null;
      resetFilters();
      state.selected.clear();
      state.text = request.kind === "search" ? request.query : "";
      await search();
      if (request.kind === "reveal") {
        state.selected = new Set([request.id]);
        state.anchor = request.id;
        state.focused = request.id;
        // Deep in the list the item is shown from its own record, not by paging to it.
        await store.openDetail(request.id);
      }
      changed();
    },

    applyEvent(event: string) {
      if (event === "library-changed") {
        void refresh();
        options.developerStatus?.();
      } else if (event === "shares-changed") {
        if (state.view.kind === "shared") void loadShared().then(refresh);
      } else if (event === "library-search") {
        void store.takeRequest();
      } else if (event === "clipboard-history-changed") {
        if (state.view.kind === "clipboard") void search();
      } else if (event === "clipboard-edit-saved" || event === "library-import-progress") {
        void refresh();
      }
    },

    // Whether the sidebar lists the clipboard history (a setting); leaving the view when
    // it is turned off.
    setClipboardShown(shown: boolean) {
      state.clipboardShown = shown;
      if (!shown && state.view.kind === "clipboard") void store.setView(ALL);
      changed();
    },
    async clipboardAction(entry: ClipboardEntry, what: "copy" | "save" | "edit" | "delete") {
      const clipboard = options.clipboard;
      if (!clipboard) return;
      try {
        if (what === "copy") {
          await clipboard.copy(entry.id, false);
          notify({ tone: "success", title: "Copied to clipboard" });
        } else if (what === "delete") {
          await clipboard.remove(entry.id);
          await search();
        } else {
          const outcome = what === "save" ? await clipboard.saveToLibrary(entry.id) : await clipboard.edit(entry.id);
          if (!outcome.ok) notify({ tone: "error", title: "Couldn’t do that", description: outcome.message ?? "" });
          else if (what === "save") notify({ tone: "success", title: "Saved to the library" });
        }
      } catch (error) {
        fail("Couldn’t do that", error);
      }
    },

    selectedItems,
    byId,
  };
  return store;
}

export type LibraryStore = ReturnType<typeof createLibraryStore>;
