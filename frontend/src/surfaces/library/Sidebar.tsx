// The library's sidebar: the collections, Last Import, Shared, Trash, the folder tree,
// applications and tags; every row takes items dragged from the grid and files dragged in
// from a file manager.
import type { JSX } from "preact";
import { useContext, useRef, useState } from "preact/hooks";
import type { Facets, Folder, ImportRecord } from "../../records/library";
import type { Conventions } from "../../platform/conventions";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { ITEMS_TYPE } from "./Grid";
import { carriesFiles } from "./ImportFlow";
import { FileDropContext, formatCount, pure, useLibraryStore } from "./parts";
import { sameView, type View } from "./store";

function SidebarRow({ icon, label, count, active, onSelect, onDrop, folderId, children }: { icon: JSX.Element; label: string; count?: number; active: boolean; onSelect: () => void; onDrop?: (ids: string[]) => void; folderId?: string; children?: JSX.Element | null }) {
  const [dropping, setDropping] = useState(false);
  const entered = useRef<EventTarget | null>(null);
  const files = useContext(FileDropContext);
  const store = useLibraryStore();
  // A drag over the row. WebKit fires only dragenter where the pointer reaches a new
  // element, and takes the drop as that event's handler allowed it: both ask here.
  const over = (e: DragEvent) => {
    // Our own items, dragged by the desktop: files of theirs are no import.
    if (store.draggedOut()) {
      e.stopPropagation();
      e.preventDefault();
      if (!onDrop && e.dataTransfer) e.dataTransfer.dropEffect = "none";
      setDropping(!!onDrop);
      return;
    }
    if (carriesFiles(e) && files) {
      e.stopPropagation();
      if (!folderId) return files.hint("Choose a library folder to import images");
      e.preventDefault();
      files.hint(`Import into ${label}`);
      setDropping(true);
      return;
    }
    if (!onDrop || !e.dataTransfer?.types.includes(ITEMS_TYPE)) return;
    e.preventDefault();
    setDropping(true);
  };
  return (
    <li>
      <button
        type="button"
        class="tm-lib-side-row"
        aria-current={active ? "true" : undefined}
        data-drop={dropping ? "true" : undefined}
        onClick={onSelect}
        onDragEnter={(e) => {
          entered.current = e.target;
          over(e);
        }}
        onDragOver={over}
        // A drag enters the next element before it leaves this one: over the row's label
        // or count it is still over the row.
        onDragLeave={(e) => {
          if (e.target !== entered.current) return;
          entered.current = null;
          setDropping(false);
        }}
        onDrop={(e) => {
          setDropping(false);
          const outgoing = store.draggedOut();
          if (outgoing) {
            e.preventDefault();
            e.stopPropagation();
            store.dragEnded();
            onDrop?.(outgoing);
            return;
          }
          if (carriesFiles(e) && files) {
            e.preventDefault();
            e.stopPropagation();
            if (folderId) files.drop(e, folderId);
            else files.hint(null);
            return;
          }
          const ids = e.dataTransfer?.getData(ITEMS_TYPE);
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

function FolderTree({ parent, onRename, onNew }: { parent: string | null; onRename: (f: Folder) => void; onNew: (parent: string | null) => void }) {
  const store = useLibraryStore();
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
            <FolderTree parent={f.id} onRename={onRename} onNew={onNew} />
          </>
        </SidebarRow>
      ))}
    </ul>
  );
}

interface SidebarProps {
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

export const Sidebar = pure(function Sidebar({ conventions, onNewFolder, onRenameFolder, view: shown, facets, lastImport: last, app, tags, clipboardShown }: SidebarProps) {
  const store = useLibraryStore();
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
      <FolderTree parent={null} onRename={onRenameFolder} onNew={onNewFolder} />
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
