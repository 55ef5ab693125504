// The library's reads: the search (one query per keystroke, older answers dropped),
// paging, the refresh after a change elsewhere, the sidebar's counts and folders, the
// Shared list and the item in the viewer read again.
import { PAGE_SIZE, idPages, type ItemSummary, type Query } from "../../records/library";
import { cut, emptyDraft, isDirty, type StoreParts } from "./state";

export function createLibraryReads({ state, options, changed, fail }: StoreParts) {
  const { bridge } = options;
  const frame = options.frame ?? ((fn: () => void) => requestAnimationFrame(() => fn()));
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

  return {
    search,
    searchSoon,
    loadMore,
    refresh,
    loadSidebar,
    loadShared,
    // The search text changed: the keystroke's time is kept until its results show.
    typed() {
      typedAt ??= performance.now();
    },
  };
}

export type LibraryReads = ReturnType<typeof createLibraryReads>;
