// The library window's state and everything it does, outside the components: the search
// (one query per keystroke, older answers dropped), paging, selection, the item open in
// the viewer with its unsaved edits, folders, trash, imports, maintenance and the requests
// other parts of the program park for this window. Back-end events go through
// `applyEvent`; every failure reaches the page as the back end's sentence.
import { errorMessage } from "../../ipc/bridge";
import { LibraryRequestSchema, PAGE_SIZE } from "../../records/library";
import type { Kind, Sort } from "../../records/library";
import { attempt } from "../../records/schema";
import { libraryChanges } from "./changes";
import { createLibraryReads } from "./search";
import { ALL, cut, emptyDraft, isDirty, sameView, type Draft, type LibraryState, type LibraryStoreOptions, type View } from "./state";

export { ALL, isDirty, sameView } from "./state";
export type { Ask, Detail, Draft, LibraryState, LibraryStoreOptions, View } from "./state";

export function createLibraryStore(options: LibraryStoreOptions) {
  const { bridge, notify, ask } = options;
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
  const changed = () => listeners.forEach((l) => l());
  const fail = (title: string, error: unknown) => notify({ tone: "error", title, description: errorMessage(error) });
  const reads = createLibraryReads({ state, options, changed, fail });
  const { search, searchSoon, loadMore, refresh, loadSidebar, loadShared } = reads;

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

  async function setView(view: View): Promise<void> {
    if (sameView(view, state.view)) return;
    if (!(await mayLeave())) return;
    state.view = view;
    state.detail = null;
    state.selected.clear();
    if (view.kind === "shared") await loadShared();
    void loadSidebar();
    await search();
  }

  const byId = (id: string) => state.items.find((i) => i.id === id) ?? null;
  const selectedItems = () => state.items.filter((i) => state.selected.has(i.id));
  // The newest parked request taken, and the newest item asked for in the viewer: an
  // older one whose answers come back later (captures taken in quick succession, tiles
  // opened one after another) gives way to it rather than being shown over it.
  let taken = 0;
  let opening = 0;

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
      reads.typed();
      changed();
      searchSoon();
    },
    setView,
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
      const mine = ++opening;
      if (!(await mayLeave()) || mine !== opening) return;
      try {
        const item = await bridge.get(id);
        if (mine !== opening) return;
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

    ...libraryChanges({ state, options, changed, fail }, reads, byId, setView),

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
      const mine = ++taken;
      if (!(await mayLeave()) || mine !== taken) return;
      state.detail = null;
      ++opening;
      resetFilters();
      state.selected.clear();
      state.text = request.kind === "search" ? request.query : "";
      await search();
      if (mine !== taken) return;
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
      if (!shown && state.view.kind === "clipboard") void setView(ALL);
      changed();
    },
    selectedItems,
    byId,
  };
  return store;
}

export type LibraryStore = ReturnType<typeof createLibraryStore>;
