// The library window's page: a sidebar (collections, Last Import, Shared, Trash, the
// folder tree, kinds, applications and tags), a toolbar with the search field, filters
// and actions, a windowed grid of tiles and the viewer of the item open. The state lives
// in the store; this file draws it and turns pointer and keyboard input into its calls.
import { Component, createContext, type JSX } from "preact";
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { mediaUrl } from "../../ipc/bridge";
import { KINDS, KIND_LABELS, SORTS, isPicture, pictureUrl, type Facets, type Folder, type ImportRecord, type ItemSummary, type Kind, type Sort } from "../../records/library";
import type { LibraryBridge } from "../../ipc/library";
import type { Conventions } from "../../platform/conventions";
import { Button, MenuItem } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { KIND_LABELS as CLIP_KIND_LABELS } from "../../ui/clipboard-entry";
import { ImageExportDialog, storeExportChoice } from "../../ui/image-export";
import { useMenu, useMenuDismissal } from "../../ui/menus";
import type { Notice } from "../../ui/notices";
import { FILE_DROP_TYPE, ImportDetails, ImportDialog, ImportMenu, OstrandDialog, carriesFiles, useImportFlow, type ImportNotices } from "./ImportFlow";
import { droppedPaths } from "./imports";
import { isDirty, sameView, type LibraryStore, type View } from "./store";
import "./library.css";

export const TILE_WIDTH = 184;
export const TILE_HEIGHT = 164;
export const TILE_GAP = 12;
// Rows drawn beyond each edge of the view: one is enough for scrolling at a row a frame
// without a blank edge, and every row more is tiles each keystroke's results draw again.
const OVERSCAN_ROWS = 1;

const SORT_LABELS: Record<Sort, string> = { newest: "Newest first", oldest: "Oldest first", source: "By application", title: "By title" };

export function useStore(store: LibraryStore) {
  const [, setTick] = useState(0);
  useEffect(() => store.subscribe(() => setTick((n) => n + 1)), [store]);
  return store.state;
}

// The grid's columns for a width, and the first and last row to draw for a scroll position.
export function gridLayout(width: number, height: number, scrollTop: number, count: number) {
  const columns = Math.max(1, Math.floor((width - TILE_GAP + TILE_GAP) / (TILE_WIDTH + TILE_GAP)));
  const rows = Math.ceil(count / columns);
  const rowHeight = TILE_HEIGHT + TILE_GAP;
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(rows - 1, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN_ROWS);
  return { columns, rows, rowHeight, first, last, contentHeight: rows * rowHeight + TILE_GAP };
}

// A component drawn again only when one of its props is no longer the same value: the page
// draws itself on every change of the store (each keystroke among them), and most of it,
// the sidebar and the tiles, shows something else far more rarely.
function pure<P extends object>(render: (props: P) => JSX.Element) {
  return class Pure extends Component<P> {
    shouldComponentUpdate(next: P) {
      const now = this.props as Record<string, unknown>;
      const then = next as Record<string, unknown>;
      for (const key in then) if (then[key] !== now[key]) return true;
      for (const key in now) if (!(key in then)) return true;
      return false;
    }
    render(props: P) {
      return render(props);
    }
  };
}

// Counts as "100,000": one formatter for the page, since making one per count is slow.
const countFormat = new Intl.NumberFormat();
const formatCount = (n: number) => countFormat.format(n);

// Files dragged in from a file manager: where they would go, and the drop itself.
interface FileDrops {
  hint: (text: string | null) => void;
  drop: (e: DragEvent, folderId: string | null) => void;
}
const FileDropContext = createContext<FileDrops | null>(null);

const command = (e: KeyboardEvent | MouseEvent) => e.ctrlKey && !e.altKey && !e.metaKey;

export interface Asked {
  message: string;
  action: string;
  answer: (yes: boolean) => void;
}

interface PageProps {
  store: LibraryStore;
  bridge: LibraryBridge;
  conventions: Conventions;
  notify: (notice: Notice) => void;
  asked: Asked | null;
  shareLink: (id: string) => void;
  importNotices?: ImportNotices;
}

export function LibraryPage({ store, bridge, conventions, notify, asked, shareLink, importNotices }: PageProps) {
  const state = useStore(store);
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
  // One object for the page's life: every row of the sidebar reads it from context, and a
  // new one would draw them all again on each keystroke.
  const fileDrops = useMemo<FileDrops>(
    () => ({
      hint: setDropHint,
      drop: (e, folderId) => {
        setDropHint(null);
        const list = e.dataTransfer?.getData(FILE_DROP_TYPE) ?? "";
        const paths = droppedPaths(list);
        if (paths.length === 0) {
          latest.current.notify({ tone: "error", title: "Drag and drop is unavailable. Use Import to choose images." });
          return;
        }
        latest.current.imports.drop(paths, folderId);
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

  const act = (work: () => Promise<unknown>, title: string) =>
    void work().catch((error) => notify({ tone: "error", title, description: String(error instanceof Error ? error.message : error) }));

  const actions = {
    open: (item: ItemSummary) => act(() => bridge.openItem(item.id), "Couldn’t open the item"),
    copy: (item: ItemSummary, format?: "hex" | "rgb") =>
      act(() => bridge.copyItem(item.id, format).then(() => notify({ tone: "success", title: "Copied to clipboard" })), "Couldn’t copy the item"),
    reveal: (item: ItemSummary) => act(() => bridge.reveal(item.id), "Couldn’t show the item"),
    export: (item: ItemSummary) => setExporting(item.id),
    share: (item: ItemSummary) => shareLink(item.id),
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

  const total = state.total ?? state.items.length;
  return (
    <FileDropContext.Provider value={fileDrops}>
    <div class="tm-lib" data-sidebar={state.sidebarOpen ? "open" : "closed"}>
      {state.sidebarOpen ? (
        <Sidebar
          store={store}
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
        onDragOver={(e) => {
          if (!carriesFiles(e) || imports.busy) return;
          if (state.view.kind === "trash") {
            setDropHint("Choose a library folder to import images");
            return;
          }
          e.preventDefault();
          const folder = shownFolder ? state.folders.find((f) => f.id === shownFolder) : undefined;
          setDropHint(`Import into ${folder ? folder.name : "All Items"}`);
        }}
        onDragLeave={(e) => e.currentTarget === e.target && setDropHint(null)}
        onDrop={(e) => {
          if (!carriesFiles(e)) return;
          e.preventDefault();
          if (state.view.kind === "trash" || imports.busy) {
            setDropHint(null);
            return;
          }
          fileDrops.drop(e, shownFolder);
        }}
      >
        <header class="tm-lib-toolbar">
          <Button variant="ghost" size="icon-sm" aria-label={state.sidebarOpen ? "Hide sidebar" : "Show sidebar"} onClick={() => store.toggleSidebar()}>
            <Icons.PanelLeft size={16} />
          </Button>
          <label class="tm-lib-search">
            <Icons.Search size={14} />
            <input
              ref={search}
              type="search"
              placeholder="Search captures"
              aria-label="Search the library"
              maxLength={2000}
              value={state.text}
              onInput={(e) => store.setText((e.target as HTMLInputElement).value)}
            />
          </label>
          <select aria-label="Kind" value={state.kind ?? ""} onChange={(e) => store.setKind(((e.target as HTMLSelectElement).value || null) as Kind | null)}>
            <option value="">All kinds</option>
            {KINDS.map((k) => (
              <option key={k} value={k}>
                {KIND_LABELS[k]}
              </option>
            ))}
          </select>
          <select aria-label="Sort" value={state.sort} onChange={(e) => store.setSort((e.target as HTMLSelectElement).value as Sort)}>
            {SORTS.map((s) => (
              <option key={s} value={s}>
                {SORT_LABELS[s]}
              </option>
            ))}
          </select>
          <span class="tm-lib-total" aria-live="polite">
            {state.loaded ? (total === 1 ? "1 item" : `${formatCount(total)} items`) : ""}
          </span>
          <Toolbar store={store} conventions={conventions} actions={actions} />
          <ImportMenu flow={imports} />
          <MaintenanceMenu store={store} />
        </header>
        <div class="tm-lib-body">
          {state.view.kind === "clipboard" ? <ClipboardList store={store} /> : null}
          <Grid hidden={state.view.kind === "clipboard"} store={store} gridRef={grid} onColumns={setColumns} onOpen={actions.open} onMenu={(x, y) => setMenu({ x, y })} emptyText={emptyText(state.view, state.text, trash.emptyState)} drag={(ids) => act(() => bridge.drag(ids), "Couldn’t drag the items")} />
          {state.detail ? <Details store={store} conventions={conventions} /> : null}
          {dropHint ? (
            <div class="tm-lib-drop-hint" role="status">
              {dropHint}
            </div>
          ) : null}
        </div>
      </main>
      {menu && selected.length > 0 ? <ContextMenu x={menu.x} y={menu.y} store={store} conventions={conventions} actions={actions} close={() => setMenu(null)} /> : null}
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
            return bridge.exportItem(exporting, choice.format, choice.quality);
          }}
        />
      ) : null}
      {imports.picked ? <ImportDialog paths={imports.picked} folders={state.folders} shownFolder={shownFolder} onCancel={imports.dismiss} onImport={imports.confirm} /> : null}
      {imports.details ? <ImportDetails report={imports.details} onDone={imports.closeDetails} /> : null}
      {imports.ostrandOpen ? <OstrandDialog flow={imports} store={store} notices={notices} /> : null}
    </div>
    </FileDropContext.Provider>
  );
}

function emptyText(view: View, text: string, trashEmpty: string): string {
  if (text.trim()) return "No matches";
  if (view.kind === "trash") return trashEmpty;
  if (view.kind === "folder") return "This folder is empty";
  if (view.kind === "shared") return "No shared links";
  return "No captures yet";
}

function SidebarRow({ icon, label, count, active, onSelect, onDrop, folderId, children }: { icon: JSX.Element; label: string; count?: number; active: boolean; onSelect: () => void; onDrop?: (ids: string[]) => void; folderId?: string; children?: JSX.Element | null }) {
  const [over, setOver] = useState(false);
  const files = useContext(FileDropContext);
  return (
    <li>
      <button
        type="button"
        class="tm-lib-side-row"
        aria-current={active ? "true" : undefined}
        data-drop={over ? "true" : undefined}
        onClick={onSelect}
        onDragOver={(e) => {
          if (carriesFiles(e) && files) {
            e.stopPropagation();
            if (!folderId) return files.hint("Choose a library folder to import images");
            e.preventDefault();
            files.hint(`Import into ${label}`);
            setOver(true);
            return;
          }
          if (!onDrop || !e.dataTransfer?.types.includes("application/x-quorbit-items")) return;
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          setOver(false);
          if (carriesFiles(e) && files) {
            e.preventDefault();
            e.stopPropagation();
            if (folderId) files.drop(e, folderId);
            else files.hint(null);
            return;
          }
          const ids = e.dataTransfer?.getData("application/x-quorbit-items");
          if (onDrop && ids) {
            e.preventDefault();
            onDrop(ids.split("\n").filter(Boolean));
          }
        }}
      >
        {icon}
        <span class="tm-lib-side-label">{label}</span>
        {count !== undefined ? <span class="tm-lib-side-count">{formatCount(count)}</span> : null}
      </button>
      {children}
    </li>
  );
}

function FolderTree({ store, parent, onRename, onNew }: { store: LibraryStore; parent: string | null; onRename: (f: Folder) => void; onNew: (parent: string | null) => void }) {
  const state = store.state;
  const folders = state.folders.filter((f) => f.parent_id === parent).sort((a, b) => a.name.localeCompare(b.name));
  if (folders.length === 0) return null;
  return (
    <ul class="tm-lib-folders" role="group">
      {folders.map((f) => (
        <SidebarRow
          key={f.id}
          icon={<Icons.FolderOpen size={14} />}
          label={f.name}
          count={f.count}
          active={state.view.kind === "folder" && state.view.id === f.id}
          onSelect={() => void store.setView({ kind: "folder", id: f.id })}
          onDrop={(ids) => void store.moveItems(ids, f.id)}
          folderId={f.id}
        >
          <>
            {state.view.kind === "folder" && state.view.id === f.id ? (
              <span class="tm-lib-folder-tools">
                <Button variant="ghost" size="xs" onClick={() => onNew(f.id)}>
                  New Subfolder
                </Button>
                <Button variant="ghost" size="xs" onClick={() => onRename(f)}>
                  Rename
                </Button>
                <Button variant="ghost" size="xs" onClick={() => void store.moveFolder(f.id, null)} disabled={f.parent_id === null}>
                  Move to Top
                </Button>
                <Button variant="ghost" size="xs" onClick={() => void store.deleteFolder(f)}>
                  Delete
                </Button>
              </span>
            ) : null}
            <FolderTree store={store} parent={f.id} onRename={onRename} onNew={onNew} />
          </>
        </SidebarRow>
      ))}
    </ul>
  );
}

interface SidebarProps {
  store: LibraryStore;
  conventions: Conventions;
  onNewFolder: (parent: string | null) => void;
  onRenameFolder: (f: Folder) => void;
  // The parts of the state the sidebar shows: it is drawn again only when one changes.
  view: View;
  facets: Facets | null;
  folders: Folder[];
  lastImport: ImportRecord | null;
  app: string | null;
  tags: string[];
  clipboardShown: boolean;
}

const Sidebar = pure(function Sidebar({ store, conventions, onNewFolder, onRenameFolder, view: shown, facets, lastImport: last, app, tags, clipboardShown }: SidebarProps) {
  const counts = facets?.collections;
  const row = (view: View, icon: JSX.Element, label: string, count?: number) => (
    <SidebarRow icon={icon} label={label} count={count} active={sameView(view, shown)} onSelect={() => void store.setView(view)} />
  );
  return (
    <nav class="tm-lib-sidebar" aria-label="Library">
      <ul>
        {row({ kind: "collection", collection: "all" }, <Icons.LayoutGrid size={14} />, "All", counts?.all)}
        {row({ kind: "collection", collection: "inbox" }, <Icons.Archive size={14} />, "Inbox", counts?.inbox)}
        {row({ kind: "collection", collection: "recent" }, <Icons.Clock size={14} />, "Recent", counts?.recent)}
        {last ? (
          <SidebarRow icon={<Icons.Download size={14} />} label="Last Import" count={last.count} active={shown.kind === "import"} onSelect={() => void store.setView({ kind: "import", id: last.id })}>
            {shown.kind === "import" ? (
              <span class="tm-lib-folder-tools">
                <Button variant="ghost" size="xs" onClick={() => void store.undoImport(last)}>
                  Undo Import
                </Button>
              </span>
            ) : null}
          </SidebarRow>
        ) : null}
        {row({ kind: "shared" }, <Icons.Link size={14} />, "Shared")}
        {row({ kind: "trash" }, <Icons.Trash2 size={14} />, conventions.trash.name, counts?.trash)}
        {clipboardShown ? row({ kind: "clipboard" }, <Icons.ClipboardList size={14} />, "Clipboard") : null}
      </ul>
      <h2 class="tm-lib-side-heading">
        Folders
        <Button variant="ghost" size="icon-xs" aria-label="New folder" onClick={() => onNewFolder(null)}>
          <Icons.Plus size={12} />
        </Button>
      </h2>
      <FolderTree store={store} parent={null} onRename={onRenameFolder} onNew={onNewFolder} />
      {facets && facets.sources.length > 0 ? (
        <>
          <h2 class="tm-lib-side-heading">Applications</h2>
          <ul>
            {facets.sources.map((s) => (
              <SidebarRow
                key={s.name}
                icon={s.icon_data_url ? <img class="tm-lib-app-icon" src={s.icon_data_url} alt="" /> : <Icons.AppWindow size={14} />}
                label={s.name}
                count={s.count}
                active={app === s.name}
                onSelect={() => store.setApp(app === s.name ? null : s.name)}
              />
            ))}
          </ul>
        </>
      ) : null}
      {facets && facets.tags.length > 0 ? (
        <>
          <h2 class="tm-lib-side-heading">Tags</h2>
          <ul>
            {facets.tags.map((t) => (
              <SidebarRow key={t.name} icon={<Icons.Tag size={14} />} label={t.name} count={t.count} active={tags.includes(t.name)} onSelect={() => store.toggleTag(t.name)} />
            ))}
          </ul>
        </>
      ) : null}
    </nav>
  );
});

type Actions = {
  open: (item: ItemSummary) => void;
  copy: (item: ItemSummary, format?: "hex" | "rgb") => void;
  reveal: (item: ItemSummary) => void;
  export: (item: ItemSummary) => void;
  share: (item: ItemSummary) => void;
};

// The actions that fit the selection, as (label, run) pairs; shared by the toolbar and the
// context menu.
function selectionActions(store: LibraryStore, conventions: Conventions, actions: Actions): [string, () => void][] {
  const selected = store.selectedItems();
  const trash = conventions.trash;
  const inTrash = selected.length > 0 && selected.every((i) => i.trashed_at !== null);
  const out: [string, () => void][] = [];
  const one = selected.length === 1 ? selected[0] : null;
  if (one && !inTrash) {
    out.push(["Open", () => actions.open(one)]);
    if (one.kind !== "video" || conventions.capabilities.copyFiles) out.push(["Copy", () => actions.copy(one)]);
    if (one.kind === "color") out.push(["Copy as RGB", () => actions.copy(one, "rgb")]);
    if (isPicture(one.kind)) out.push([conventions.revealInFileManager, () => actions.reveal(one)]);
    if (one.kind === "image" || one.kind === "full_page") out.push(["Export…", () => actions.export(one)]);
    if (one.kind !== "color") out.push(["Share Link", () => actions.share(one)]);
  }
  if (selected.length > 0) {
    if (inTrash) out.push(["Restore", () => void store.restore()]);
    else out.push([trash.moveTo, () => void store.moveToTrash()]);
  }
  return out;
}

const ACTION_ICONS: Record<string, (typeof Icons)[keyof typeof Icons]> = {
  Open: Icons.ExternalLink,
  Copy: Icons.Copy,
  "Copy as RGB": Icons.Palette,
  "Export…": Icons.Download,
  "Share Link": Icons.Link,
  Restore: Icons.RotateCcw,
};

function Toolbar({ store, conventions, actions }: { store: LibraryStore; conventions: Conventions; actions: Actions }) {
  const state = store.state;
  return (
    <div class="tm-lib-actions" role="toolbar" aria-label="Item actions">
      {selectionActions(store, conventions, actions).map(([label, run]) => {
        const Icon = ACTION_ICONS[label] ?? (label === conventions.trash.moveTo ? Icons.Trash2 : Icons.FolderOpen);
        return (
          <Button key={label} variant="ghost" size="icon-sm" aria-label={label} title={label} onClick={run}>
            <Icon size={16} />
          </Button>
        );
      })}
      {state.view.kind === "trash" && state.items.length > 0 ? (
        <Button variant="destructive" size="sm" onClick={() => void store.emptyTrash()}>
          {conventions.trash.empty}
        </Button>
      ) : null}
    </div>
  );
}

function MaintenanceMenu({ store }: { store: LibraryStore }) {
  const { open, setOpen, close, root } = useMenu();
  const item = (label: string, what: "backup" | "restore" | "verify" | "rebuild") => (
    <MenuItem label={label} close={close} onSelect={() => void store.maintenance(what)} />
  );
  return (
    <div class="tm-lib-more" ref={root}>
      <Button variant="ghost" size="icon-sm" aria-label="Library menu" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icons.Ellipsis size={16} />
      </Button>
      {open ? (
        <ul class="tm-lib-menu" role="menu">
          {item("Back Up…", "backup")}
          {item("Restore…", "restore")}
          {item("Verify", "verify")}
          {item("Rebuild Search Index", "rebuild")}
        </ul>
      ) : null}
    </div>
  );
}

function Grid({ hidden, store, gridRef, onColumns, onOpen, onMenu, emptyText, drag }: { hidden: boolean; store: LibraryStore; gridRef: { current: HTMLDivElement | null }; onColumns: (n: number) => void; onOpen: (item: ItemSummary) => void; onMenu: (x: number, y: number) => void; emptyText: string; drag: (ids: string[]) => void }) {
  const state = store.state;
  const [box, setBox] = useState({ width: 800, height: 600, top: 0 });
  useLayoutEffect(() => {
    const el = gridRef.current;
    if (!el) return;
    const measure = () => setBox({ width: el.clientWidth, height: el.clientHeight, top: el.scrollTop });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [gridRef]);
  // A new search shows its results from the top.
  useLayoutEffect(() => {
    const el = gridRef.current;
    if (!el || el.scrollTop === 0) return;
    el.scrollTop = 0;
    setBox((b) => ({ ...b, top: 0 }));
  }, [state.searches, gridRef]);
  const layout = gridLayout(box.width, box.height, box.top, state.items.length);
  useEffect(() => onColumns(layout.columns), [layout.columns, onColumns]);
  // More pages as the end nears.
  useEffect(() => {
    if (state.next !== null && layout.last >= layout.rows - 3) void store.loadMore();
  }, [layout.last, layout.rows, state.next, store]);
  // The focused tile kept in view.
  useEffect(() => {
    const el = gridRef.current;
    const at = state.focused ? state.items.findIndex((i) => i.id === state.focused) : -1;
    if (!el || at < 0) return;
    const top = Math.floor(at / layout.columns) * layout.rowHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + layout.rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = top + layout.rowHeight - el.clientHeight;
  }, [state.focused]);

  // The handlers every tile shares: one object for the grid's life, reading the latest
  // callbacks through a ref, so a tile whose item and state are unchanged is not drawn again.
  const latest = useRef({ onOpen, onMenu, drag });
  latest.current = { onOpen, onMenu, drag };
  const handlers = useMemo<TileHandlers>(
    () => ({
      select: (item, e) => store.select(item.id, { toggle: command(e), range: e.shiftKey }),
      open: (item) => latest.current.onOpen(item),
      menu: (item, e) => {
        if (!store.state.selected.has(item.id)) store.select(item.id);
        latest.current.onMenu(e.clientX, e.clientY);
      },
      dragStart: (item, e) => {
        if (!store.state.selected.has(item.id)) store.select(item.id);
        e.dataTransfer?.setData("application/x-quorbit-items", [...store.state.selected].join("\n"));
      },
      dragOut: () => latest.current.drag([...store.state.selected]),
    }),
    [store],
  );

  // Tiles are keyed by their place in the list: a new search reuses the elements already
  // drawn and only changes what differs (caption, picture), instead of removing every tile
  // and building the page of results again.
  const tiles: JSX.Element[] = [];
  for (let row = layout.first; row <= layout.last; row++) {
    for (let col = 0; col < layout.columns; col++) {
      const index = row * layout.columns + col;
      const item = state.items[index];
      if (!item) break;
      tiles.push(
        <Tile
          key={index}
          item={item}
          base={state.mediaBase}
          selected={state.selected.has(item.id)}
          focused={state.focused === item.id}
          x={TILE_GAP + col * (TILE_WIDTH + TILE_GAP)}
          y={TILE_GAP + row * layout.rowHeight}
          handlers={handlers}
        />,
      );
    }
  }
  return (
    <div
      ref={gridRef}
      class="tm-lib-grid"
      hidden={hidden}
      role="listbox"
      aria-label="Captures"
      aria-multiselectable="true"
      tabIndex={0}
      onScroll={(e) => setBox((b) => ({ ...b, top: (e.target as HTMLDivElement).scrollTop }))}
    >
      {state.loaded && state.items.length === 0 ? <p class="tm-lib-empty">{emptyText}</p> : null}
      <div class="tm-lib-grid-content" style={{ height: `${layout.contentHeight}px` }}>
        {tiles}
      </div>
    </div>
  );
}

// The clipboard history, apart from the library's items: newest first, secrets masked as
// the history masks them, with the history's own actions.
function ClipboardList({ store }: { store: LibraryStore }) {
  const state = store.state;
  if (state.loaded && state.clipboard.length === 0) return <p class="tm-lib-empty">{state.text.trim() ? "No matches" : "The clipboard history is empty"}</p>;
  return (
    <ul class="tm-lib-clipboard" aria-label="Clipboard history">
      {state.clipboard.map((entry) => (
        <li key={entry.id} class="tm-lib-clip-row">
          <span class="tm-lib-clip-kind">{CLIP_KIND_LABELS[entry.kind]}</span>
          <span class="tm-lib-clip-text">{entry.preview}</span>
          <span class="tm-lib-clip-app">{entry.sourceAppName ?? ""}</span>
          <Button variant="ghost" size="icon-sm" aria-label="Copy" title="Copy" onClick={() => void store.clipboardAction(entry, "copy")}>
            <Icons.Copy size={14} />
          </Button>
          <Button variant="ghost" size="icon-sm" aria-label="Save to Library" title="Save to Library" onClick={() => void store.clipboardAction(entry, "save")}>
            <Icons.Save size={14} />
          </Button>
          {entry.kind === "image" ? (
            <Button variant="ghost" size="icon-sm" aria-label="Edit" title="Edit" onClick={() => void store.clipboardAction(entry, "edit")}>
              <Icons.Pencil size={14} />
            </Button>
          ) : null}
          <Button variant="ghost" size="icon-sm" aria-label="Delete" title="Delete" onClick={() => void store.clipboardAction(entry, "delete")}>
            <Icons.Trash2 size={14} />
          </Button>
        </li>
      ))}
    </ul>
  );
}

interface TileHandlers {
  select: (item: ItemSummary, e: MouseEvent) => void;
  open: (item: ItemSummary) => void;
  menu: (item: ItemSummary, e: MouseEvent) => void;
  dragStart: (item: ItemSummary, e: DragEvent) => void;
  dragOut: () => void;
}

interface TileProps {
  item: ItemSummary;
  base: string | null;
  selected: boolean;
  focused: boolean;
  x: number;
  y: number;
  handlers: TileHandlers;
}

// Drawn again only when one of its props changed: scrolling, selecting or a keystroke that
// leaves a tile's item in place draws no other tile.
const Tile = pure(function Tile({ item, base, selected, focused, x, y, handlers }: TileProps) {
  return (
    <div
      class="tm-lib-tile"
      role="option"
      id={`tile-${item.id}`}
      data-id={item.id}
      aria-selected={selected}
      data-focused={focused ? "true" : undefined}
      aria-label={`${item.title || KIND_LABELS[item.kind]}. ${KIND_LABELS[item.kind]}`}
      style={{ transform: `translate(${x}px, ${y}px)`, width: `${TILE_WIDTH}px`, height: `${TILE_HEIGHT}px` }}
      draggable
      onClick={(e) => handlers.select(item, e)}
      onDblClick={() => handlers.open(item)}
      onContextMenu={(e) => {
        e.preventDefault();
        handlers.menu(item, e);
      }}
      onDragStart={(e) => handlers.dragStart(item, e)}
      onDragEnd={(e) => {
        // Dropped outside the page: the files go to whoever took them.
        if (e.dataTransfer?.dropEffect === "none" && (e.clientX < 0 || e.clientY < 0 || e.clientX > innerWidth || e.clientY > innerHeight)) handlers.dragOut();
      }}
    >
      <div class="tm-lib-thumb" data-kind={item.kind}>
        <TileFace item={item} base={base} />
      </div>
      <div class="tm-lib-caption">
        <span class="tm-lib-title">{item.title || KIND_LABELS[item.kind]}</span>
        <span class="tm-lib-sub">{item.source_app ?? KIND_LABELS[item.kind]}</span>
      </div>
    </div>
  );
});

function TileFace({ item, base }: { item: ItemSummary; base: string | null }) {
  if (item.kind === "color") return <span class="tm-lib-swatch" style={{ background: item.color ?? "transparent" }} />;
  if (item.kind === "text") return <span class="tm-lib-excerpt">{item.excerpt}</span>;
  if (!base) return null;
  // A new element per item (keyed by id): a reused tile never shows the previous item's
  // picture while the next one loads. Decoded off the frame, so a page of new tiles is
  // painted without waiting for its pictures.
  return <img key={item.id} src={mediaUrl(pictureUrl(base, item.id, "thumbnail", item.revision_id))} alt="" loading="lazy" decoding="async" draggable={false} />;
}

function Details({ store, conventions }: { store: LibraryStore; conventions: Conventions }) {
  const detail = store.state.detail!;
  const { item, draft } = detail;
  const base = store.state.mediaBase;
  const [tagText, setTagText] = useState("");
  const payload = item.payload;
  let viewer: JSX.Element | null = null;
  if (payload.kind === "text") viewer = <pre class="tm-lib-text">{payload.text}</pre>;
  else if (payload.kind === "color") viewer = <span class="tm-lib-swatch tm-lib-swatch-large" style={{ background: payload.hex }} aria-label={payload.hex} />;
  else if (payload.kind === "video" && base)
    viewer = <video controls preload="metadata" poster={mediaUrl(pictureUrl(base, item.id, "original", item.revision_id))} src={mediaUrl(`${base}/${item.id}/${payload.asset.hash}/video`)} />;
  else if (base) viewer = <img src={mediaUrl(pictureUrl(base, item.id, "gallery", item.revision_id))} alt={item.title} />;
  const source = item.context.sources[0];
  return (
    <aside class="tm-lib-details" aria-label="Item details">
      <div class="tm-lib-viewer">{viewer}</div>
      {payload.kind === "bookmark" ? (
        <p class="tm-lib-address">
          <Icons.Link size={12} /> {payload.url}
        </p>
      ) : null}
      <label>
        Title
        <input value={draft.title} maxLength={2000} onInput={(e) => store.editDraft({ title: (e.target as HTMLInputElement).value })} />
      </label>
      <label>
        Note
        <textarea value={draft.note} maxLength={2000} rows={3} onInput={(e) => store.editDraft({ note: (e.target as HTMLTextAreaElement).value })} />
      </label>
      <div class="tm-lib-tags" aria-label="Tags">
        {draft.tags.map((t) => (
          <span key={t} class="tm-lib-tag">
            {t}
            <button type="button" aria-label={`Remove tag ${t}`} onClick={() => store.editDraft({ tags: draft.tags.filter((x) => x !== t) })}>
              <Icons.X size={10} />
            </button>
          </span>
        ))}
        <input
          aria-label="Add a tag"
          placeholder="Add tag"
          value={tagText}
          onInput={(e) => setTagText((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            e.stopPropagation();
            const tag = tagText.trim();
            if (tag && !draft.tags.includes(tag)) store.editDraft({ tags: [...draft.tags, tag] });
            setTagText("");
          }}
        />
      </div>
      <div class="tm-lib-detail-actions">
        <Button size="sm" disabled={!isDirty(detail) || detail.saving} onClick={() => void store.saveDetail()}>
          {detail.saving ? "Saving…" : "Save"}
        </Button>
        {detail.conflict ? (
          <Button size="sm" variant="outline" onClick={() => void store.reloadDetail()}>
            Reload
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={() => void store.closeDetail()}>
          Close
        </Button>
      </div>
      <dl class="tm-lib-context">
        {source ? (
          <>
            <dt>Application</dt>
            <dd>{source.app}</dd>
            {source.window_title ? (
              <>
                <dt>Window</dt>
                <dd>{source.window_title}</dd>
              </>
            ) : null}
            {source.url ? (
              <>
                <dt>Address</dt>
                <dd>{source.url}</dd>
              </>
            ) : null}
          </>
        ) : null}
        <dt>Captured</dt>
        <dd>{new Date(item.context.captured_at || item.created_at).toLocaleString()}</dd>
        {item.trashed_at ? (
          <>
            <dt>{conventions.trash.name}</dt>
            <dd>{new Date(item.trashed_at).toLocaleString()}</dd>
          </>
        ) : null}
      </dl>
      {item.context.ocr_text ? (
        <details class="tm-lib-ocr">
          <summary>Recognized text</summary>
          <pre>{item.context.ocr_text}</pre>
        </details>
      ) : null}
    </aside>
  );
}

function ContextMenu({ x, y, store, conventions, actions, close }: { x: number; y: number; store: LibraryStore; conventions: Conventions; actions: Actions; close: () => void }) {
  const entries = selectionActions(store, conventions, actions);
  const left = Math.min(x, innerWidth - 220);
  const top = Math.min(y, innerHeight - 32 * entries.length - 12);
  const root = useMenuDismissal<HTMLUListElement>(true, close);
  return (
    <ul ref={root} class="tm-lib-menu tm-lib-context-menu" role="menu" style={{ left: `${left}px`, top: `${top}px` }}>
      {entries.map(([label, run]) => (
        <li key={label} role="none">
          <button
            type="button"
            role="menuitem"
            onClick={(e) => {
              e.stopPropagation();
              close();
              run();
            }}
          >
            {label}
          </button>
        </li>
      ))}
    </ul>
  );
}

export function ConfirmDialog({ asked }: { asked: Asked }) {
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    yes.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") asked.answer(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [asked]);
  return (
    <div class="tm-dialog-backdrop">
      <div class="tm-dialog" role="alertdialog" aria-modal="true" aria-label={asked.message}>
        <p class="tm-dialog-title">{asked.message}</p>
        <div class="tm-dialog-footer">
          <Button variant="outline" onClick={() => asked.answer(false)}>
            Cancel
          </Button>
          <button type="button" ref={yes} class="tm-button" data-variant="default" data-size="default" onClick={() => asked.answer(true)}>
            {asked.action}
          </button>
        </div>
      </div>
    </div>
  );
}

function NameDialog({ title, value, onCancel, onDone }: { title: string; value: string; onCancel: () => void; onDone: (name: string) => void }) {
  const [name, setName] = useState(value);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);
  return (
    <div class="tm-dialog-backdrop">
      <form
        class="tm-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onSubmit={(e) => {
          e.preventDefault();
          onDone(name);
        }}
        onKeyDown={(e) => e.key === "Escape" && onCancel()}
      >
        <p class="tm-dialog-title">{title}</p>
        <input ref={input} class="tm-input" aria-label="Folder name" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
        <div class="tm-dialog-footer">
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <button type="submit" class="tm-button" data-variant="default" data-size="default">
            {title === "New Folder" ? "Create" : "Rename"}
          </button>
        </div>
      </form>
    </div>
  );
}
