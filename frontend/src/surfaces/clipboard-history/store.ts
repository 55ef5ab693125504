// The clipboard palette page's state and everything it does, outside the components: loads
// (numbered, debounced 60 ms while shown), the selection and its detail, reveal, paste,
// copy, pin, delete, save, the notices, and the file addresses and application icons the
// rows and the preview draw. Back-end events are applied in `applyEvent`.
import type { ClipboardDetail, ClipboardEntry } from "../../records/clipboard";
import type { ClipboardBridge } from "../../ipc/clipboard";
import { errorMessage, fileUrl } from "../../ipc/bridge";

export type Filter = "all" | "text" | "link" | "file" | "image";
export const PAGE_ROWS = 200;
export const ROW_HEIGHT = 50;
export const ROW_GAP = 3;
export const LIST_INSET = 10;
const NOTICE_MS = 2800;
const LOAD_DELAY_MS = 60;
const CLOCK_MS = 30_000;

export interface NoticeAction {
  label: string;
  run: () => void;
}
export interface Notice {
  message: string;
  tone: "info" | "error";
  action?: NoticeAction;
}

export interface PageState {
  query: string;
  filter: Filter;
  rows: number;
  entries: ClipboardEntry[];
  total: number;
  revision: number;
  loaded: boolean;
  selectedId: string | null;
  revealed: Set<string>;
  revealedText: Map<string, string>;
  detail: ClipboardDetail | null;
  notice: Notice | null;
  now: number;
  presentation: number;
  visible: boolean;
  pasting: boolean;
}

// The commands the page sends, and the application-icon lookup (the bridge asks once per
// application); without that lookup the rows draw their glyphs instead.
export type PageBridge = Pick<
  ClipboardBridge,
  "query" | "detail" | "paste" | "copy" | "openAccessibilitySettings" | "setPinned" | "remove" | "saveToLibrary" | "dismiss"
> &
  Partial<Pick<ClipboardBridge, "appIcon">>;

export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

// The list's height for n rows, and how many rows one page move covers.
export const listHeight = (n: number) => (n === 0 ? 0 : 2 * LIST_INSET + (ROW_HEIGHT + ROW_GAP) * n - ROW_GAP);
export const pageRows = (viewHeight: number) =>
  Math.max(1, Math.floor((viewHeight - 2 * LIST_INSET + ROW_GAP) / (ROW_HEIGHT + ROW_GAP)));

export function isRevealed(state: PageState, entry: ClipboardEntry): boolean {
  return !entry.isSecret || state.revealed.has(entry.id);
}

// The selected entry: the one named, else the first listed.
export function selectedEntry(state: PageState): ClipboardEntry | null {
  return state.entries.find((e) => e.id === state.selectedId) ?? state.entries[0] ?? null;
}

function initialState(now: number): PageState {
  return {
    query: "",
    filter: "all",
    rows: PAGE_ROWS,
    entries: [],
    total: 0,
    revision: 0,
    loaded: false,
    selectedId: null,
    revealed: new Set(),
    revealedText: new Map(),
    detail: null,
    notice: null,
    now,
    presentation: 0,
    visible: true,
    pasting: false,
  };
}

export function createClipboardHistoryStore(bridge: PageBridge, timers: Timers = realTimers) {
  let state = initialState(timers.now());
  const listeners = new Set<() => void>();
  let loadSeq = 0;
  let loadTimer: unknown = null;
  let noticeTimer: unknown = null;
  let clock: unknown = null;
  let detailKey = "";
  let detailSeq = 0;
  let latestLoad: Promise<void> = Promise.resolve();
  let detailLoad: Promise<void> = Promise.resolve();
  // Whether the list in the state is the one the page should show: the answer of a load
  // for the current query, filter and rows, asked after the last change of the history
  // the page heard of. A showing whose list is current needs no answer to be drawn (the
  // hidden page loads the first page after every hiding and every change); the native
  // palette keeps its window veiled until the page has drawn the current list.
  let listSeq = 0; // the load whose answer the state holds (0: none yet)
  let listKey = "";
  let changedAfter = 0; // loads up to this one were asked before the last change
  let answeredSeq = 0; // the latest load that was answered (or failed)
  const keyOf = (s: Pick<PageState, "query" | "filter" | "rows">) => `${s.filter}|${s.rows}|${s.query}`;
  const current = () => listSeq > changedAfter && listKey === keyOf(state);

  const emit = () => listeners.forEach((l) => l());

  function set(patch: Partial<PageState>) {
    state = { ...state, ...patch };
    refreshDetail();
    emit();
  }

  // Settles once this load's list is in the state, or, when a newer load replaced it
  // (a change while its answer was on the way), once the newest one's is.
  function load(): Promise<void> {
    const seq = ++loadSeq;
    const { query, filter, rows } = state;
    const key = keyOf(state);
    latestLoad = bridge.query(query, filter, rows).then(
      (page) => {
        if (seq !== loadSeq) return latestLoad;
        answeredSeq = listSeq = seq;
        listKey = key;
        set({ entries: page.entries, total: page.total, revision: page.revision, loaded: true });
      },
      (error) => {
        if (seq !== loadSeq) return latestLoad;
        answeredSeq = seq;
        set({ loaded: true });
        showNotice({ message: errorMessage(error), tone: "error" });
      },
    );
    return latestLoad;
  }

  function scheduleLoad() {
    if (!state.visible) return;
    if (loadTimer !== null) timers.clearTimeout(loadTimer);
    loadTimer = timers.setTimeout(() => {
      loadTimer = null;
      load();
    }, LOAD_DELAY_MS);
  }

  function refreshDetail() {
    const entry = selectedEntry(state);
    const revealed = entry ? isRevealed(state, entry) : false;
    const key = entry ? `${entry.id}|${entry.isSecret}|${revealed}|${state.revision}` : "";
    if (key === detailKey) return;
    detailKey = key;
    const seq = ++detailSeq;
    if (!entry) {
      state = { ...state, detail: null };
      return;
    }
    const reveal = entry.isSecret && revealed;
    detailLoad = bridge.detail(entry.id, reveal).then(
      (detail) => {
        if (seq !== detailSeq) return;
        const revealedText = new Map(state.revealedText);
        if (reveal && detail.text !== null) revealedText.set(entry.id, detail.text);
        state = { ...state, detail, revealedText };
        emit();
      },
      () => {
        if (seq !== detailSeq) return;
        state = { ...state, detail: null };
        emit();
      },
    );
  }

  function showNotice(notice: Notice | null) {
    if (noticeTimer !== null) timers.clearTimeout(noticeTimer);
    noticeTimer = null;
    if (notice && !notice.action) {
      noticeTimer = timers.setTimeout(() => {
        noticeTimer = null;
        set({ notice: null });
      }, NOTICE_MS);
    }
    set({ notice });
  }

  function reset(patch: Partial<PageState>) {
    set({
      query: "",
      filter: "all",
      rows: PAGE_ROWS,
      selectedId: null,
      revealed: new Set(),
      revealedText: new Map(),
      detail: null,
      ...(state.pasting ? {} : { notice: null }),
      ...patch,
    });
  }

  function reveal(id: string) {
    const revealed = new Set(state.revealed);
    revealed.add(id);
    set({ revealed });
  }

  function fail(error: unknown, fallback?: string) {
    showNotice({ message: errorMessage(error, fallback), tone: "error" });
  }

  const store = {
    get state() {
      return state;
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start() {
      clock = timers.setInterval(() => set({ now: timers.now() }), CLOCK_MS);
      load();
    },
    stop() {
      if (clock !== null) timers.clearInterval(clock);
      if (loadTimer !== null) timers.clearTimeout(loadTimer);
      if (noticeTimer !== null) timers.clearTimeout(noticeTimer);
    },
    applyEvent(event: "shown" | "hidden" | "changed") {
      if (event === "shown") {
        reset({ visible: true, notice: null, now: timers.now(), presentation: state.presentation + 1 });
        load();
      } else if (event === "hidden") {
        reset({ visible: false, presentation: state.presentation + 1 });
        load();
      } else {
        changedAfter = loadSeq;
        if (!state.visible) set({ now: timers.now() });
        load();
      }
    },
    // Settles once the state holds the current list (see `current`) and its selection's
    // detail, or once no load is left that could bring it (the last one failed): at once
    // for a showing whose list the hidden page already had, after the first answer for a
    // page that has just started.
    async settled() {
      while (!current() && answeredSeq !== loadSeq) await latestLoad;
      await detailLoad;
    },
    setQuery(query: string) {
      set({ query, rows: PAGE_ROWS });
      scheduleLoad();
    },
    setFilter(filter: Filter) {
      set({ filter: state.filter === filter ? "all" : filter, rows: PAGE_ROWS });
      scheduleLoad();
    },
    // The last rendered row: asks for the next page when it nears the end.
    rendered(lastRow: number) {
      const { entries, rows, total } = state;
      if (lastRow + 50 >= entries.length && entries.length === rows && entries.length < total) {
        set({ rows: rows + PAGE_ROWS });
        scheduleLoad();
      }
    },
    select(id: string | null) {
      set({ selectedId: id });
    },
    move(delta: number) {
      const { entries } = state;
      if (entries.length === 0) return;
      const at = Math.max(0, entries.indexOf(selectedEntry(state)!));
      const next = Math.min(entries.length - 1, Math.max(0, at + delta));
      set({ selectedId: entries[next].id });
    },
    reveal,
    async paste(entry: ClipboardEntry) {
      if (state.pasting) return;
      set({ selectedId: entry.id });
      if (!isRevealed(state, entry)) return reveal(entry.id);
      set({ pasting: true });
      try {
        const reply = await bridge.paste(entry.id, entry.isSecret);
        if (reply.outcome === "needsReveal") {
          reveal(entry.id);
        } else if (reply.outcome === "needsAccessibility") {
          showNotice({
            message: reply.message ?? "Copied. Allow Accessibility for Quorbit in system settings to paste automatically.",
            tone: "info",
            action: {
              label: "Open system settings",
              run: () => void bridge.openAccessibilitySettings().catch((error) => fail(error)),
            },
          });
        } else if (reply.outcome === "failed") {
          showNotice({ message: reply.message ?? "Could not paste that entry.", tone: "error" });
        }
      } catch (error) {
        fail(error, "Could not paste that entry.");
      } finally {
        set({ pasting: false });
      }
    },
    async copy() {
      const entry = selectedEntry(state);
      if (!entry || !isRevealed(state, entry)) return;
      try {
        await bridge.copy(entry.id, entry.isSecret);
        await bridge.dismiss();
      } catch (error) {
        fail(error);
      }
    },
    async togglePin() {
      const entry = selectedEntry(state);
      if (!entry || entry.isSecret) return;
      try {
        await bridge.setPinned(entry.id, !entry.isPinned);
      } catch (error) {
        fail(error);
      }
      load();
    },
    async remove() {
      const entry = selectedEntry(state);
      if (!entry) return;
      const at = state.entries.indexOf(entry);
      const neighbour = state.entries[at + 1] ?? state.entries[at - 1] ?? null;
      try {
        await bridge.remove(entry.id);
        set({ selectedId: neighbour?.id ?? null });
      } catch (error) {
        fail(error);
      }
      load();
    },
    async save() {
      const entry = selectedEntry(state);
      if (!entry || !isRevealed(state, entry)) return;
      try {
        const reply = await bridge.saveToLibrary(entry.id);
        const fallback = reply.ok ? "Saved to Library." : "Could not save to the Library.";
        showNotice({ message: reply.message ?? fallback, tone: reply.ok ? "info" : "error" });
      } catch (error) {
        fail(error, "Could not save to the Library.");
      }
    },
    dismiss() {
      void bridge.dismiss().catch(() => {});
    },
    // The address an image element loads a stored picture from.
    fileUrl,
    // An application's icon as an image address, or null when it has none.
    appIcon: (bundleId: string): Promise<string | null> => bridge.appIcon?.(bundleId) ?? Promise.resolve(null),
  };
  return store;
}

export type ClipboardHistoryStore = ReturnType<typeof createClipboardHistoryStore>;
// The names the store had as the page's controller.
export const createClipboardPage = createClipboardHistoryStore;
export type ClipboardPage = ClipboardHistoryStore;

// The palette window's events, applied to the store until the answered function is called.
export function connectClipboardPage(store: ClipboardHistoryStore, bridge: Pick<ClipboardBridge, "onShown" | "onHidden" | "onChanged">): () => void {
  const stops = [
    bridge.onShown(() => store.applyEvent("shown")),
    bridge.onHidden(() => store.applyEvent("hidden")),
    bridge.onChanged(() => store.applyEvent("changed")),
  ];
  return () => stops.forEach((stop) => stop());
}
