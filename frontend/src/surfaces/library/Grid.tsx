// The library's windowed grid of tiles (only the rows in view, and one beyond each edge,
// are drawn) and the clipboard history's list in its place under Clipboard.
import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { mediaUrl } from "../../ipc/bridge";
import { KIND_LABELS, pictureUrl, type ItemSummary } from "../../records/library";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { KIND_LABELS as CLIP_KIND_LABELS } from "../../ui/clipboard-entry";
import { command, pure, useLibraryStore } from "./parts";

// The dragged items' ids, one per line, for drops inside the page.
export const ITEMS_TYPE = "application/x-quorbit-items";

export const TILE_WIDTH = 184;
export const TILE_HEIGHT = 164;
export const TILE_GAP = 12;
// Rows drawn beyond each edge of the view: one is enough for scrolling at a row a frame
// without a blank edge, and every row more is tiles each keystroke's results draw again.
const OVERSCAN_ROWS = 1;

// The grid's columns for a width, and the first and last row to draw for a scroll position.
export function gridLayout(width: number, height: number, scrollTop: number, count: number) {
  const columns = Math.max(1, Math.floor((width - TILE_GAP + TILE_GAP) / (TILE_WIDTH + TILE_GAP)));
  const rows = Math.ceil(count / columns);
  const rowHeight = TILE_HEIGHT + TILE_GAP;
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(rows - 1, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN_ROWS);
  return { columns, rows, rowHeight, first, last, contentHeight: rows * rowHeight + TILE_GAP };
}

export function Grid({ hidden, gridRef, onColumns, onOpen, onMenu, emptyText, drag }: { hidden: boolean; gridRef: { current: HTMLDivElement | null }; onColumns: (n: number) => void; onOpen: (item: ItemSummary) => void; onMenu: (x: number, y: number) => void; emptyText: string; drag: (ids: string[]) => boolean }) {
  const store = useLibraryStore();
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
        const ids = [...store.state.selected];
        e.dataTransfer?.setData(ITEMS_TYPE, ids.join("\n"));
        // The desktop drags the files instead, from here on while the button is held: a
        // drag the page started could not leave the window with them.
        if (latest.current.drag(ids)) {
          e.preventDefault();
          // Released before the desktop's drag began: no drag, nothing to wait for.
          const released = (m: MouseEvent) => {
            if (m.type === "mousemove" && m.buttons !== 0) return;
            window.removeEventListener("mouseup", released, true);
            window.removeEventListener("mousemove", released, true);
            store.dragEnded();
          };
          window.addEventListener("mouseup", released, true);
          window.addEventListener("mousemove", released, true);
        }
      },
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
export function ClipboardList() {
  const store = useLibraryStore();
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
// leaves a tile's item in place draws no other tile. Placed by left and top, not by a
// transform: the web view draws a dragged element's picture where the element would be
// without its transform, hundreds of pixels from the pointer.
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
      style={{ left: `${x}px`, top: `${y}px`, width: `${TILE_WIDTH}px`, height: `${TILE_HEIGHT}px` }}
      draggable
      onClick={(e) => handlers.select(item, e)}
      onDblClick={() => handlers.open(item)}
      onContextMenu={(e) => {
        e.preventDefault();
        handlers.menu(item, e);
      }}
      onDragStart={(e) => handlers.dragStart(item, e)}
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
