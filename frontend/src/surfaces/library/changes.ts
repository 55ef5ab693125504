// The library's changes: trash, folders, imports undone, maintenance and the clipboard
// history's actions; each failure reaches the page as the back end's sentence, and the
// items shown are read again after.
import type { Folder, ImportRecord, ItemSummary, Kind } from "../../records/library";
import type { ClipboardEntry } from "../../records/clipboard";
import type { LibraryReads } from "./search";
import { ALL, type StoreParts, type View } from "./state";

// The kinds whose items are files: screenshots, scrolling captures and recordings.
const FILE_KINDS: ReadonlySet<Kind> = new Set<Kind>(["image", "full_page", "video"]);

export function libraryChanges(
  { state, options, fail }: StoreParts,
  { refresh, search, loadSidebar }: LibraryReads,
  byId: (id: string) => ItemSummary | null,
  setView: (view: View) => Promise<void>,
) {
  const { bridge, notify, ask, trash } = options;
  // A command on one item or the selection; its failure shows with its title.
  const command = (work: () => Promise<unknown>, title: string) =>
    void work().catch((error) => notify({ tone: "error", title, description: String(error instanceof Error ? error.message : error) }));

  // The items whose files the desktop is dragging out of this window, from the drag's
  // start until it ends: a drop back onto a sidebar folder files these items, where the
  // window would otherwise import the dragged copies as new ones.
  let outgoing: string[] | null = null;

  const changes = {
    // ---- the item's own commands ----------------------------------------------------------
    openItem: (id: string) => command(() => bridge.openItem(id), "Couldn’t open the item"),
    copyItem: (id: string, format?: "hex" | "rgb") =>
      command(() => bridge.copyItem(id, format).then(() => notify({ tone: "success", title: "Copied to clipboard" })), "Couldn’t copy the item"),
    revealItem: (id: string) => command(() => bridge.reveal(id), "Couldn’t show the item"),
    // The selection dragged as files, asked while the button is still held: the desktop's
    // drag takes over from the page's and the files go to whoever takes them. False when
    // the page drags inside itself: no screenshot or recording has a file to hand out, or
    // this window cannot start such a drag (a page in a browser).
    dragOut(ids: string[]): boolean {
      if (!bridge.dragsFiles() || !ids.some((id) => FILE_KINDS.has(byId(id)?.kind ?? "text"))) return false;
      outgoing = ids;
      command(
        () =>
          bridge.drag(ids).catch((error) => {
            outgoing = null;
            throw error;
          }),
        "Couldn’t drag the items",
      );
      return true;
    },
    draggedOut: (): string[] | null => outgoing,
    dragEnded() {
      outgoing = null;
    },
    // Hears the end of this window's drags; answers the function that stops listening.
    followDrags: () => bridge.onDragEnded(() => (outgoing = null)),
    exportItem: (id: string, format: "png" | "jpg", quality: number) => bridge.exportItem(id, format, quality),
    createShareLink: (id: string) => bridge.shareLink(id),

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
      changes.folderChange("Couldn’t create the folder", () => bridge.createFolder(name, parentId)),
    renameFolder: (id: string, name: string) =>
      changes.folderChange("Couldn’t rename the folder", () => bridge.renameFolder(id, name)),
    moveFolder: (id: string, parentId: string | null) =>
      changes.folderChange("Couldn’t move the folder", () => bridge.moveFolder(id, parentId)),
    async deleteFolder(folder: Folder) {
      if (!(await ask.confirm(`Delete the folder “${folder.name}”? Its items stay in the library.`, "Delete Folder"))) return;
      const done = await changes.folderChange("Couldn’t delete the folder", () => bridge.deleteFolder(folder.id).then(() => true));
      if (done && state.view.kind === "folder" && state.view.id === folder.id) await setView(ALL);
    },
    async moveItems(ids: string[], folderId: string | null) {
      if (ids.length === 0) return;
      const done = await changes.folderChange("Couldn’t move the items", () => bridge.moveItems(ids, folderId).then(() => true));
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
      await setView({ kind: "import", id: last.id });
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

    // The activity log's panel, brought up (never hidden, also when it shows below the
    // library): what macOS keeps in the application menu.
    async showActivity() {
      try {
        await bridge.showActivity();
      } catch (error) {
        fail("Couldn’t show the activity log", error);
      }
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

  };
  return changes;
}
