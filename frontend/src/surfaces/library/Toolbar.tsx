// The library's toolbar: the sidebar switch, the search field, the kind and sort filters,
// the count, the actions that fit the selection, Import and the library menu.
import type { Ref } from "preact";
import { KINDS, KIND_LABELS, SORTS, isPicture, type ItemSummary, type Kind, type Sort } from "../../records/library";
import type { Conventions } from "../../platform/conventions";
import { Button, MenuItem } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { useMenu } from "../../ui/menus";
import { ImportMenu, type ImportFlow } from "./ImportFlow";
import { formatCount, useLibraryStore } from "./parts";
import type { LibraryStore } from "./store";

const SORT_LABELS: Record<Sort, string> = { newest: "Newest first", oldest: "Oldest first", source: "By application", title: "By title" };

interface ToolbarProps {
  conventions: Conventions;
  actions: Actions;
  imports: ImportFlow;
  search: Ref<HTMLInputElement>;
}

export function Toolbar({ conventions, actions, imports, search }: ToolbarProps) {
  const store = useLibraryStore();
  const state = store.state;
  const total = state.total ?? state.items.length;
  return (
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
      <SelectionActions conventions={conventions} actions={actions} />
      <ImportMenu flow={imports} />
      <MaintenanceMenu />
    </header>
  );
}
export type Actions = {
  open: (item: ItemSummary) => void;
  copy: (item: ItemSummary, format?: "hex" | "rgb") => void;
  reveal: (item: ItemSummary) => void;
  export: (item: ItemSummary) => void;
  share: (item: ItemSummary) => void;
};

// The actions that fit the selection, as (label, run) pairs; shared by the toolbar and the
// context menu.
export function selectionActions(store: LibraryStore, conventions: Conventions, actions: Actions): [string, () => void][] {
  const selected = store.selectedItems();
  const trash = conventions.trash;
  const inTrash = selected.length > 0 && selected.every((i) => i.trashed_at !== null);
  const out: [string, () => void][] = [];
  const one = selected.length === 1 ? selected[0] : null;
  // The item's details and tags, which Space opens too.
  const details: [string, () => void] | null = !one
    ? null
    : store.state.detail?.item.id === one.id
      ? [HIDE_DETAILS, () => void store.closeDetail()]
      : [SHOW_DETAILS, () => void store.openDetail(one.id)];
  if (one && !inTrash) {
    out.push(["Open", () => actions.open(one)]);
    out.push(details!);
    if (one.kind !== "video" || conventions.capabilities.copyFiles) out.push(["Copy", () => actions.copy(one)]);
    if (one.kind === "color") out.push(["Copy as RGB", () => actions.copy(one, "rgb")]);
    if (isPicture(one.kind)) out.push([conventions.revealInFileManager, () => actions.reveal(one)]);
    if (one.kind === "image" || one.kind === "full_page") out.push(["Export…", () => actions.export(one)]);
    if (one.kind !== "color") out.push(["Share Link", () => actions.share(one)]);
  }
  if (one && inTrash) out.push(details!);
  if (selected.length > 0) {
    if (inTrash) out.push(["Restore", () => void store.restore()]);
    else out.push([trash.moveTo, () => void store.moveToTrash()]);
  }
  return out;
}

export const SHOW_DETAILS = "Show Details";
export const HIDE_DETAILS = "Hide Details";

const ACTION_ICONS: Record<string, (typeof Icons)[keyof typeof Icons]> = {
  Open: Icons.ExternalLink,
  [SHOW_DETAILS]: Icons.Info,
  [HIDE_DETAILS]: Icons.Info,
  Copy: Icons.Copy,
  "Copy as RGB": Icons.Palette,
  "Export…": Icons.Download,
  "Share Link": Icons.Link,
  Restore: Icons.RotateCcw,
};

const ACTION_TITLES: Record<string, string> = { [SHOW_DETAILS]: "Show details and tags (Space)", [HIDE_DETAILS]: "Hide details (Esc)" };

function SelectionActions({ conventions, actions }: { conventions: Conventions; actions: Actions }) {
  const store = useLibraryStore();
  const state = store.state;
  return (
    <div class="tm-lib-actions" role="toolbar" aria-label="Item actions">
      {selectionActions(store, conventions, actions).map(([label, run]) => {
        const Icon = ACTION_ICONS[label] ?? (label === conventions.trash.moveTo ? Icons.Trash2 : Icons.FolderOpen);
        return (
          <Button key={label} variant="ghost" size="icon-sm" aria-label={label} title={ACTION_TITLES[label] ?? label} onClick={run}>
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

function MaintenanceMenu() {
  const store = useLibraryStore();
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
          <li role="separator" class="tm-lib-menu-separator" />
          <MenuItem label="Activity Log" close={close} onSelect={() => void store.showActivity()} />
        </ul>
      ) : null}
    </div>
  );
}
