// The library page's store against a scripted bridge: stale answers, paging, refresh
// bursts, saving with a revision conflict, trash, folders, and requests parked for the
// window.
import { describe, expect, it, vi } from "vitest";
import type { Page, Query } from "../../records/library";
import { CONVENTIONS } from "../../platform/conventions";
import type { Notice } from "../../ui/notices";
import { gridLayout } from "./Grid";
import { createLibraryStore } from "./store";
import { fakeBridge, item } from "./testing";

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(count = 0, answers: boolean[] = [], frame: (fn: () => void) => void = (fn) => fn()) {
  const bridge = fakeBridge(count);
  const notices: Notice[] = [];
  const asked: string[] = [];
  const store = createLibraryStore({
    bridge: bridge as never,
    notify: (n) => notices.push(n),
    trash: CONVENTIONS.linux.trash,
    ask: {
      confirm: async (message) => {
        asked.push(message);
        return answers.shift() ?? true;
      },
    },
    frame,
  });
  return { bridge, store, notices, asked };
}

describe("library store", () => {
  it("sends one query per keystroke and never lets an older answer replace a newer one", async () => {
    const { bridge, store } = setup(3);
    bridge.all[0].title = "invoice march";
    bridge.all[1].title = "invite";
    const pending = new Map<string, ReturnType<typeof deferred<Page>>>();
    bridge.query.mockImplementation((q: Query) => {
      const d = deferred<Page>();
      pending.set(q.text, d);
      return d.promise;
    });
    for (const text of ["i", "in", "inv", "invo"]) store.setText(text);
    expect(bridge.query.mock.calls.map(([q]) => q.text)).toEqual(["i", "in", "inv", "invo"]);
    pending.get("invo")!.resolve({ items: [bridge.all[0]], next_cursor: null, total: 1 });
    await vi.waitFor(() => expect(store.state.items.map((i) => i.title)).toEqual(["invoice march"]));
    pending.get("inv")!.resolve({ items: [bridge.all[0], bridge.all[1]], next_cursor: null, total: 2 });
    await new Promise((r) => setTimeout(r, 0));
    expect(store.state.items.map((i) => i.title)).toEqual(["invoice march"]);
    expect(store.state.total).toBe(1);

    // Text over 2,000 characters is cut before it is sent.
    bridge.query.mockImplementation(async () => ({ items: [], next_cursor: null, total: 0 }));
    store.setText("x".repeat(2500));
    expect(bridge.query.mock.lastCall![0].text).toHaveLength(2000);
  });

  it("sends a frame's first keystroke at once and its later ones as one query in the next frame", () => {
    const frames: (() => void)[] = [];
    const { bridge, store } = setup(3, [], (fn) => frames.push(fn));
    const sent = () => bridge.query.mock.calls.map(([q]) => q.text);
    store.setText("i");
    expect(sent()).toEqual(["i"]);
    store.setText("in");
    store.setText("inv");
    expect(sent()).toEqual(["i"]);
    frames.shift()!();
    expect(sent()).toEqual(["i", "inv"]);
    // That query took the next frame; a keystroke in it waits for the one after.
    store.setText("invo");
    expect(sent()).toEqual(["i", "inv"]);
    frames.shift()!();
    expect(sent()).toEqual(["i", "inv", "invo"]);
    // A frame without keystrokes frees the next one to leave at once.
    frames.shift()!();
    expect(frames).toEqual([]);
    store.setText("invoice");
    expect(sent()).toEqual(["i", "inv", "invo", "invoice"]);
  });

  it("pages to the end loading each item exactly once, however often it is asked", async () => {
    const { bridge, store } = setup(300);
    await store.start();
    while (store.state.next !== null) await Promise.all([store.loadMore(), store.loadMore(), store.loadMore()]);
    const ids = store.state.items.map((i) => i.id);
    expect(ids).toHaveLength(300);
    expect(new Set(ids).size).toBe(300);
    expect(bridge.query.mock.calls.map(([q]) => q.cursor)).toEqual([null, "100", "200"]);
    expect(bridge.query.mock.calls.every(([q]) => q.limit === 100)).toBe(true);
  });

  it("answers a burst of library-changed with one refresh after the running one, keeping the selection", async () => {
    const { bridge, store } = setup(150);
    await store.start();
    await store.loadMore();
    store.select(bridge.all[120].id);
    bridge.query.mockClear();
    const searches = store.state.searches;
    for (let i = 0; i < 10; i++) store.applyEvent("library-changed");
    await store.refresh();
    // Two refreshes, each reading back the 150 items shown in two pages.
    expect(bridge.query).toHaveBeenCalledTimes(4);
    expect(store.state.items).toHaveLength(150);
    expect([...store.state.selected]).toEqual([bridge.all[120].id]);
    // A refresh is no new search: the grid keeps its place.
    expect(store.state.searches).toBe(searches);
    store.setText("item");
    await vi.waitFor(() => expect(store.state.searches).toBe(searches + 1));
  });

  it("saves title and tags, and shows a revision conflict's sentence unchanged with Reload", async () => {
    const { bridge, store, notices } = setup(2);
    await store.start();
    await store.openDetail(bridge.all[0].id);
    store.editDraft({ title: "Quarterly", tags: ["work"] });
    await store.saveDetail();
    expect(bridge.update).toHaveBeenCalledWith(bridge.all[0].id, "r1", "Quarterly", "", ["work"]);
    expect(store.state.detail!.item.revision_id).toBe("new");

    const sentence = "The item changed. Reload its latest information before editing";
    bridge.update.mockRejectedValueOnce(sentence);
    store.editDraft({ title: "Stale" });
    await store.saveDetail();
    expect(notices.at(-1)).toMatchObject({ tone: "error", description: sentence, action: { label: "Reload" } });
    expect(store.state.detail!.conflict).toBe(true);
    expect(store.state.detail!.draft.title).toBe("Stale");
  });

  it("asks before unsaved edits are left", async () => {
    const { bridge, store, asked } = setup(2, [false]);
    await store.start();
    await store.openDetail(bridge.all[0].id);
    store.editDraft({ note: "draft" });
    await store.openDetail(bridge.all[1].id);
    expect(asked).toEqual(["Discard your unsaved changes to this item?"]);
    expect(store.state.detail!.item.id).toBe(bridge.all[0].id);
  });

  it("moves the selection to Trash after asking, restores, and reports an emptied Trash", async () => {
    const { bridge, store, asked, notices } = setup(3);
    await store.start();
    store.selectAll();
    await store.moveToTrash();
    expect(asked).toEqual(["Move 3 items to Trash?"]);
    expect(bridge.trash.mock.calls.map(([id, rev, trashed]) => [id, rev, trashed])).toEqual(
      bridge.all.map((i) => [i.id, i.revision_id, true]),
    );
    expect(notices.at(-1)!.title).toBe("3 items moved to Trash");

    bridge.all[1].trashed_at = "2026-12-02T00:00:00Z";
    await store.setView({ kind: "trash" });
    expect(bridge.query.mock.lastCall![0]).toMatchObject({ collection: "trash", in_trash: true });
    store.select(bridge.all[1].id);
    await store.restore();
    expect(bridge.trash).toHaveBeenLastCalledWith(bridge.all[1].id, "r2", false);

    bridge.emptyTrash.mockResolvedValueOnce(2);
    await store.emptyTrash();
    expect(notices.at(-1)!.title).toBe("Deleted 2 items for good");
  });

  it("shows the store's sentence for a refused folder name and moves dropped items", async () => {
    const { bridge, store, notices } = setup(2);
    await store.start();
    const sentence = "Folder names must have 1–100 characters and cannot contain slashes or control characters";
    bridge.createFolder.mockRejectedValueOnce(sentence);
    await store.createFolder("a/b");
    expect(notices.at(-1)!.description).toBe(sentence);
    await store.moveItems([bridge.all[0].id], "f1");
    expect(bridge.moveItems).toHaveBeenCalledWith([bridge.all[0].id], "f1");
  });

  it("takes a parked reveal or search: filters reset, the item selected and shown from its own record", async () => {
    const { bridge, store } = setup(250);
    await store.start();
    store.setKind("color");
    store.setText("item 2");
    const deep = bridge.all[240];
    bridge.takeSearch.mockResolvedValueOnce({ kind: "reveal", id: deep.id });
    bridge.query.mockClear();
    await store.takeRequest();
    expect(store.state).toMatchObject({ text: "", kind: null, app: null, tags: [], view: { kind: "collection", collection: "all" } });
    expect([...store.state.selected]).toEqual([deep.id]);
    expect(store.state.detail!.item.id).toBe(deep.id);
    expect(bridge.query).toHaveBeenCalledTimes(1); // no paging to the item

    bridge.takeSearch.mockResolvedValueOnce({ kind: "search", query: "receipts" });
    await store.takeRequest();
    expect(store.state.text).toBe("receipts");
    expect(store.state.detail).toBeNull();

    // An empty search is ignored; a request arriving while a folder change saves is dropped.
    bridge.takeSearch.mockResolvedValueOnce({ kind: "search", query: "  " });
    await store.takeRequest();
    expect(store.state.text).toBe("receipts");
    const saving = deferred<{ id: string; name: string; parent_id: null; count: number }>();
    bridge.createFolder.mockReturnValueOnce(saving.promise);
    const creating = store.createFolder("Receipts");
    bridge.takeSearch.mockResolvedValueOnce({ kind: "search", query: "dropped" });
    await store.takeRequest();
    expect(store.state.text).toBe("receipts");
    saving.resolve({ id: "f2", name: "Receipts", parent_id: null, count: 0 });
    await creating;
  });

  it("shows the newest of requests taken close together, and the tile opened last, whatever answers last", async () => {
    const { bridge, store } = setup(10);
    await store.start();
    const [, second, third] = bridge.all;
    bridge.takeSearch.mockResolvedValueOnce({ kind: "reveal", id: second.id }).mockResolvedValueOnce({ kind: "reveal", id: third.id });
    const late = deferred<Page>();
    bridge.query.mockImplementationOnce(() => late.promise);
    const queries = bridge.query.mock.calls.length;
    const older = store.takeRequest();
    await vi.waitFor(() => expect(bridge.query).toHaveBeenCalledTimes(queries + 1));
    await store.takeRequest();
    late.resolve({ items: bridge.all, next_cursor: null, total: 10 });
    await older;
    expect([...store.state.selected]).toEqual([third.id]);
    expect(store.state.detail!.item.id).toBe(third.id);

    const slow = deferred<ReturnType<typeof item>>();
    bridge.get.mockImplementationOnce(() => slow.promise);
    const gets = bridge.get.mock.calls.length;
    const first = store.openDetail(second.id);
    await vi.waitFor(() => expect(bridge.get).toHaveBeenCalledTimes(gets + 1));
    await store.openDetail(bridge.all[4].id);
    slow.resolve(item(second));
    await first;
    expect(store.state.detail!.item.id).toBe(bridge.all[4].id);
  });

  it("queries the Shared list by identifiers in pages of at most 100", async () => {
    const { bridge, store } = setup(230);
    bridge.shares.mockResolvedValue(bridge.all.map((i, n) => ({ id: `s${n}`, source_id: i.id })));
    await store.start();
    await store.setView({ kind: "shared" });
    while (store.state.next !== null) await store.loadMore();
    const sent = bridge.query.mock.calls.map(([q]) => q.ids).filter(Boolean);
    expect(sent.map((ids) => ids!.length)).toEqual([100, 100, 30]);
    expect(store.state.items).toHaveLength(230);
  });

  it("lists the clipboard history apart from the items, with the history's actions", async () => {
    const { notices } = setup(3);
    const entries = [{ id: "c1", kind: "text", preview: "hello" }];
    const clipboard = {
      query: vi.fn(async () => ({ entries, total: 1, revision: 1 })),
      copy: vi.fn(async () => {}),
      remove: vi.fn(async () => {}),
      saveToLibrary: vi.fn(async () => ({ ok: false, message: "The entry is too large to save." })),
      edit: vi.fn(),
    };
    const withClipboard = createLibraryStore({
      bridge: fakeBridge(3) as never,
      clipboard: clipboard as never,
      notify: (n) => notices.push(n),
      trash: CONVENTIONS.linux.trash,
      ask: { confirm: async () => true },
      frame: (fn) => fn(),
    });
    await withClipboard.start();
    withClipboard.setClipboardShown(true);
    await withClipboard.setView({ kind: "clipboard" });
    expect(withClipboard.state.clipboard).toEqual(entries);
    expect(withClipboard.state.items).toEqual([]);
    withClipboard.setText("hel");
    await vi.waitFor(() => expect(clipboard.query).toHaveBeenLastCalledWith("hel", "all", 200));
    withClipboard.applyEvent("clipboard-history-changed");
    await vi.waitFor(() => expect(clipboard.query).toHaveBeenCalledTimes(3));
    await withClipboard.clipboardAction(entries[0] as never, "save");
    expect(notices.at(-1)!.description).toBe("The entry is too large to save.");
    await withClipboard.clipboardAction(entries[0] as never, "delete");
    expect(clipboard.remove).toHaveBeenCalledWith("c1");
    // Turning the setting off leaves the view.
    withClipboard.setClipboardShown(false);
    await vi.waitFor(() => expect(withClipboard.state.view).toEqual({ kind: "collection", collection: "all" }));
  });

  it("draws a bounded number of tiles however many are loaded", () => {
    for (const count of [300, 10_000, 100_000]) {
      const at = gridLayout(1000, 700, 120_000, count);
      const drawn = (at.last - at.first + 1) * at.columns;
      expect(drawn).toBeLessThan(80);
    }
  });
});
