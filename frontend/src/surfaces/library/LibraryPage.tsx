// The library window's page: a sidebar (collections, Last Import, Shared, Trash, the
// folder tree, kinds, applications and tags), a toolbar with the search field, filters
// and actions, a windowed grid of tiles and the viewer of the item open. The state lives
// in the store; this file draws it and turns pointer and keyboard input into its calls.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../ipc/bridge";
import { droppedFiles } from "../../ipc/imports";
import type { Folder } from "../../records/library";
import type { Conventions } from "../../platform/conventions";
import { ImageExportDialog, storeExportChoice } from "../../ui/image-export";
import type { Notice } from "../../ui/notices";
import { useStoreChanges } from "../stores";
import { ConfirmDialog, ContextMenu, NameDialog } from "./Dialogs";
import { Grid, ClipboardList, TILE_GAP, TILE_HEIGHT } from "./Grid";
import { FILE_DROP_TYPE, ImportDetails, ImportDialog, OstrandDialog, carriesFiles, useImportFlow, type ImportNotices } from "./ImportFlow";
import { droppedPaths } from "./imports";
import { FileDropContext, LibraryStoreContext, command, type Asked, type FileDrops } from "./parts";
import { Sidebar } from "./Sidebar";
import type { LibraryStore, View } from "./store";
import { Toolbar, type Actions } from "./Toolbar";
import { Details } from "./Viewer";
import "./library.css";

interface PageProps {
  store: LibraryStore;
  conventions: Conventions;
  notify: (notice: Notice) => void;
  asked: Asked | null;
  shareLink: (id: string) => void;
  importNotices?: ImportNotices;
}

export function LibraryPage({ store, conventions, notify, asked, shareLink, importNotices }: PageProps) {
  useStoreChanges(store);
  const state = store.state;
  const search = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const [columns, setColumns] = useState(1);
  const [exporting, setExporting] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [naming, setNaming] = useState<{ title: string; value: string; done: (name: string) => void } | null>(null);
  const trash = conventions.trash;
  const notices = importNotices ?? { show: (n: Notice) => (notify(n), n.id ?? ""), remove: () => {} };
  const imports = useImportFlow({ store, notices });
  const [dropHint, setDropHint] = useState<string | null>(null);
  const shownFolder = state.view.kind === "folder" ? state.view.id : null;
  // What the page's render made last, for the handlers below that live as long as the page.
  const latest = useRef({ notify, imports });
  latest.current = { notify, imports };
  // The element a drag entered last, and whether a place that takes files (or says where
  // they go) answered that entering.
  const dragged = useRef<{ entered: EventTarget | null; hinted: boolean }>({ entered: null, hinted: false });
  // One object for the page's life: every row of the sidebar reads it from context, and a
  // new one would draw them all again on each keystroke.
  const fileDrops = useMemo<FileDrops>(
    () => ({
      hint: (text) => {
        dragged.current.hinted = true;
        setDropHint(text);
      },
      drop: (e, folderId) => {
        setDropHint(null);
        const listed = droppedPaths(e.dataTransfer?.getData(FILE_DROP_TYPE) ?? "");
        const unavailable = "Drag and drop is unavailable. Use Import to choose images.";
        // A page in the desktop's window is shown the files without their paths: the
        // window hands those over.
        (listed.length > 0 ? Promise.resolve(listed) : droppedFiles()).then(
          (paths) =>
            paths.length > 0 ? latest.current.imports.drop(paths, folderId) : latest.current.notify({ tone: "error", title: unavailable }),
          (error) => latest.current.notify({ tone: "error", title: `${unavailable} ${errorMessage(error)}` }),
        );
      },
    }),
    [],
  );
  const folderNaming = useMemo(
    () => ({
      create: (parent: string | null) => setNaming({ title: "New Folder", value: "", done: (name) => void store.createFolder(name, parent) }),
      rename: (f: Folder) => setNaming({ title: "Rename Folder", value: f.name, done: (name) => void store.renameFolder(f.id, name) }),
    }),
    [store],
  );
  const selected = store.selectedItems();
  const one = selected.length === 1 ? selected[0] : null;

  const actions: Actions = {
    open: (item) => store.openItem(item.id),
    copy: (item, format) => store.copyItem(item.id, format),
    reveal: (item) => store.revealItem(item.id),
    export: (item) => setExporting(item.id),
    share: (item) => shareLink(item.id),
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.isComposing || asked || naming || exporting || imports.picked || imports.details || imports.ostrandOpen) return;
    const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement;
    const key = e.key.toLowerCase();
    if (command(e) && key === "f") search.current?.focus();
    else if (command(e) && key === "b") store.toggleSidebar();
    else if (inField) {
      if (e.key === "Escape" && e.target === search.current && state.text) store.setText("");
      else if (e.key === "ArrowDown" && e.target === search.current) grid.current?.focus();
      return;
    } else if (command(e) && key === "a") store.selectAll();
    else if (e.key === "ArrowRight") store.moveFocus(1, e.shiftKey);
    else if (e.key === "ArrowLeft") store.moveFocus(-1, e.shiftKey);
    else if (e.key === "ArrowDown") store.moveFocus(columns, e.shiftKey);
    else if (e.key === "ArrowUp") store.moveFocus(-columns, e.shiftKey);
    else if (e.key === "Home") store.moveFocus(-state.items.length);
    else if (e.key === "End") store.moveFocus(state.items.length);
    else if (e.key === "PageDown" || e.key === "PageUp") {
      const rows = Math.max(1, Math.floor((grid.current?.clientHeight ?? 0) / (TILE_HEIGHT + TILE_GAP)));
      store.moveFocus((e.key === "PageDown" ? 1 : -1) * rows * columns);
    } else if (e.key === "Enter" && one) actions.open(one);
    else if (e.key === " " && one) void store.openDetail(one.id);
    else if (e.key === "Delete" && selected.length > 0)
      void (state.view.kind === "trash" ? store.restore() : store.moveToTrash());
    else if (e.key === "Escape") {
      if (state.detail) void store.closeDetail();
      else store.clearSelection();
    } else return;
    e.preventDefault();
  };

  const keys = useRef(onKey);
  keys.current = onKey;
  useEffect(() => {
    const listener = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  // A drag over the items area. WebKit fires only dragenter where the pointer reaches a
  // new element, and takes the drop as that event's handler allowed it: both ask here.
  const overMain = (e: DragEvent) => {
    // Our own items come back as files: only a sidebar folder takes them.
    if (store.draggedOut()) {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
      return;
    }
    if (!carriesFiles(e) || imports.busy) return;
    if (state.view.kind === "trash") {
      fileDrops.hint("Choose a library folder to import images");
      return;
    }
    e.preventDefault();
    const folder = shownFolder ? state.folders.find((f) => f.id === shownFolder) : undefined;
    fileDrops.hint(`Import into ${folder ? folder.name : "All Items"}`);
  };

  return (
    <LibraryStoreContext.Provider value={store}>
    <FileDropContext.Provider value={fileDrops}>
    <div
      class="tm-lib"
      data-sidebar={state.sidebarOpen ? "open" : "closed"}
      // The hint of where dropped files go lasts while the drag is over a place that
      // answers it. A drag moving on enters the next element before it leaves this one:
      // leaving the element it entered last is leaving the page, for another window or
      // the desktop.
      onDragEnterCapture={(e) => void (dragged.current = { entered: e.target, hinted: false })}
      onDragEnter={() => dragged.current.hinted || setDropHint(null)}
      onDragLeave={(e) => {
        if (e.target !== dragged.current.entered) return;
        dragged.current.entered = null;
        setDropHint(null);
      }}
    >
      {state.sidebarOpen ? (
        <Sidebar
          conventions={conventions}
          onNewFolder={folderNaming.create}
          onRenameFolder={folderNaming.rename}
          view={state.view}
          facets={state.facets}
          folders={state.folders}
          lastImport={state.lastImport}
          app={state.app}
          tags={state.tags}
          clipboardShown={state.clipboardShown}
        />
      ) : null}
      <main
        class="tm-lib-main"
        onDragEnter={overMain}
        onDragOver={overMain}
        onDrop={(e) => {
          if (store.draggedOut()) {
            e.preventDefault();
            store.dragEnded();
            return;
          }
          if (!carriesFiles(e)) return;
          e.preventDefault();
          if (state.view.kind === "trash" || imports.busy) {
            setDropHint(null);
            return;
          }
          fileDrops.drop(e, shownFolder);
        }}
      >
        <Toolbar conventions={conventions} actions={actions} imports={imports} search={search} />
        <div class="tm-lib-body">
          {state.view.kind === "clipboard" ? <ClipboardList /> : null}
          <Grid hidden={state.view.kind === "clipboard"} gridRef={grid} onColumns={setColumns} onOpen={actions.open} onMenu={(x, y) => setMenu({ x, y })} emptyText={emptyText(state.view, state.text, trash.emptyState)} drag={store.dragOut} />
          {state.detail ? <Details conventions={conventions} /> : null}
          {dropHint ? (
            <div class="tm-lib-drop-hint" role="status">
              {dropHint}
            </div>
          ) : null}
        </div>
      </main>
      {menu && selected.length > 0 ? <ContextMenu x={menu.x} y={menu.y} conventions={conventions} actions={actions} close={() => setMenu(null)} /> : null}
      {asked ? <ConfirmDialog asked={asked} /> : null}
      {naming ? (
        <NameDialog
          title={naming.title}
          value={naming.value}
          onCancel={() => setNaming(null)}
          onDone={(name) => {
            setNaming(null);
            naming.done(name);
          }}
        />
      ) : null}
      {exporting ? (
        <ImageExportDialog
          onClose={() => setExporting(null)}
          onExport={async (choice) => {
            storeExportChoice(choice);
            return store.exportItem(exporting, choice.format, choice.quality);
          }}
        />
      ) : null}
      {imports.picked ? <ImportDialog paths={imports.picked} folders={state.folders} shownFolder={shownFolder} onCancel={imports.dismiss} onImport={imports.confirm} /> : null}
      {imports.details ? <ImportDetails report={imports.details} onDone={imports.closeDetails} /> : null}
      {imports.ostrandOpen ? <OstrandDialog flow={imports} /> : null}
    </div>
    </FileDropContext.Provider>
    </LibraryStoreContext.Provider>
  );
}

function emptyText(view: View, text: string, trashEmpty: string): string {
  if (text.trim()) return "No matches";
  if (view.kind === "trash") return trashEmpty;
  if (view.kind === "folder") return "This folder is empty";
  if (view.kind === "shared") return "No shared links";
  return "No captures yet";
}
