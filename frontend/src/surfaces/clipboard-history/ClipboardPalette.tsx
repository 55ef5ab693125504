// The clipboard palette page: a search bar with kind chips, a virtualised list on the
// left, the selected entry's preview on the right and a status bar with key hints or a
// notice. Driven from the keyboard; the state, and the addresses and icons it draws, come
// from the store.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { ClipboardEntry } from "../../records/clipboard";
import {
  AgentGlyph,
  FallbackAgentIcon,
  KIND_LABELS,
  entryDetail,
  entryMeta,
  entryPreview,
  facetLabels,
  hasAgentGlyph,
  useAgentIcon,
  useAppIcon,
  validHexColor,
} from "../../ui/clipboard-entry";
import { Icons } from "../../ui/icons";
import {
  LIST_INSET,
  ROW_GAP,
  ROW_HEIGHT,
  isRevealed,
  listHeight,
  pageRows,
  selectedEntry,
  type ClipboardHistoryStore,
  type Filter,
  type PageState,
} from "./store";

const CHIPS: Exclude<Filter, "all">[] = ["text", "link", "file", "image"];
const OVERSCAN = 4;

function useStoreState(store: ClipboardHistoryStore): PageState {
  const [, setTick] = useState(0);
  useEffect(() => store.subscribe(() => setTick((n) => n + 1)), [store]);
  return store.state;
}

// Ctrl stands for the Mac's Command key on Linux; it counts without Alt.
const command = (e: KeyboardEvent) => e.ctrlKey && !e.altKey && !e.metaKey;

// Which presses are a held key's repeats. WebKit marks a press as repeated when the press
// before it was of the same key and no release came between. The palette hides on the
// press of Escape, Return or Ctrl+1…5, so that key's release goes to the window that has
// the keyboard next: the first press of the same key at the next showing would come
// marked as repeated and be ignored. A press is a repeat only when this page saw the same
// key go down in the same showing and come up no more.
function createRepeatFilter(presentation: () => number) {
  let held: { code: string; presentation: number } | null = null;
  return {
    // Whether this press repeats a held key; call it for every press.
    down(e: KeyboardEvent): boolean {
      const code = e.code || e.key;
      const repeated = e.repeat && held?.code === code && held.presentation === presentation();
      held = { code, presentation: presentation() };
      return repeated;
    },
    // Any release ends the held key, as WebKit counts it.
    up() {
      held = null;
    },
  };
}

export function handleKey(store: ClipboardHistoryStore, e: KeyboardEvent, viewHeight: number, repeated = e.repeat): boolean {
  if (e.isComposing) return false;
  const state = store.state;
  const moving = ["ArrowUp", "ArrowDown"].includes(e.key);
  if (repeated && !moving) return false;
  const entry = selectedEntry(state);
  if (e.key === "Escape") store.dismiss();
  else if (e.key === "ArrowUp" && command(e)) store.move(-state.entries.length);
  else if (e.key === "ArrowDown" && command(e)) store.move(state.entries.length);
  else if (e.key === "ArrowUp") store.move(e.shiftKey ? -pageRows(viewHeight) : -1);
  else if (e.key === "ArrowDown") store.move(e.shiftKey ? pageRows(viewHeight) : 1);
  else if (e.key === "Enter" && command(e)) void store.copy();
  else if (e.key === "Enter") {
    if (entry) void store.paste(entry);
  } else if (command(e) && e.key.toLowerCase() === "p") void store.togglePin();
  else if (command(e) && e.key.toLowerCase() === "s") void store.save();
  else if (command(e) && (e.key === "Backspace" || e.key === "Delete")) void store.remove();
  else if (command(e) && !e.shiftKey && /^[1-5]$/.test(e.key)) {
    const target = state.entries[Number(e.key) - 1];
    if (target) void store.paste(target);
  } else return false;
  return true;
}

// The coding agent an entry was copied from, over the corner of its row's icon: the
// agent's application icon, else its drawn mark, else the generic agent glyph.
function AgentBadge({ agent, store }: { agent: string; store: ClipboardHistoryStore }) {
  const icon = useAgentIcon(store, agent);
  return (
    <span class="tm-clip-agent" aria-hidden="true">
      {icon ? <img src={icon} alt="" /> : hasAgentGlyph(agent) ? <AgentGlyph agent={agent} size={12} /> : <FallbackAgentIcon size={12} />}
    </span>
  );
}

function RowIcon({ entry, state, store }: { entry: ClipboardEntry; state: PageState; store: ClipboardHistoryStore }) {
  const icon = useAppIcon(store, entry.sourceBundleId);
  const revealed = isRevealed(state, entry);
  const swatch = revealed ? validHexColor(entry.color) : null;
  if (swatch) return <span class="tm-clip-swatch" style={{ background: swatch }} />;
  if (revealed && entry.thumbnailPath) return <img class="tm-clip-thumb" src={store.fileUrl(entry.thumbnailPath)} alt="" />;
  if (!revealed) return icon ? <img class="tm-clip-thumb" src={icon} alt="" /> : <Icons.Lock size={18} aria-hidden="true" />;
  const Glyph = entry.kind === "image" ? Icons.Image : entry.kind === "link" ? Icons.Link : entry.kind === "file" ? Icons.File : Icons.Type;
  return (
    <>
      {icon ? <img class="tm-clip-thumb" src={icon} alt="" /> : <Glyph size={18} aria-hidden="true" />}
      {entry.agentSession?.trim() ? <AgentBadge agent={entry.agentSession} store={store} /> : null}
    </>
  );
}

function Row(props: { entry: ClipboardEntry; index: number; state: PageState; store: ClipboardHistoryStore }) {
  const { entry, index, state, store } = props;
  const selected = selectedEntry(state)?.id === entry.id;
  const title = entryPreview(entry, isRevealed(state, entry), state.revealedText.get(entry.id));
  const size = selected && state.detail?.width && state.detail?.height ? { width: state.detail.width, height: state.detail.height } : null;
  const subtitle = entryMeta(entry, state.now, size);
  const label = `${title}. ${subtitle}${index < 5 ? `. Command ${index + 1}` : ""}`;
  return (
    <div
      role="option"
      aria-selected={selected}
      aria-label={label}
      class={`tm-clip-row${selected ? " is-selected" : ""}`}
      style={{ top: LIST_INSET + (ROW_HEIGHT + ROW_GAP) * index, height: ROW_HEIGHT }}
      onClick={() => store.select(entry.id)}
      onDblClick={() => void store.paste(entry)}
    >
      <span class="tm-clip-icon">
        <RowIcon entry={entry} state={state} store={store} />
      </span>
      <span class="tm-clip-text">
        <span class="tm-clip-title">{title}</span>
        <span class="tm-clip-subtitle">{subtitle}</span>
      </span>
      {entry.isPinned ? <Icons.Pin size={14} aria-label="Pinned" /> : null}
      {entry.isSecret ? <Icons.LockKeyhole size={14} aria-label="Looks like a secret, kept briefly" /> : null}
      {index < 5 ? <span class="tm-clip-chip">Ctrl {index + 1}</span> : null}
    </div>
  );
}

function Preview({ state, store }: { state: PageState; store: ClipboardHistoryStore }) {
  const entry = selectedEntry(state);
  if (!entry) return <div class="tm-clip-empty">Nothing selected</div>;
  if (!isRevealed(state, entry))
    return (
      <div class="tm-clip-secret">
        <h2>This looks like a secret</h2>
        <p>
          Quorbit hides entries like this until you ask, and forgets them when their timer runs out. Turn off recording
          credential-shaped entries in Settings to stop keeping them at all.
        </p>
        <button type="button" onClick={() => store.reveal(entry.id)}>
          Reveal
        </button>
      </div>
    );
  const detail = state.detail?.id === entry.id ? state.detail : null;
  const swatch = validHexColor(entry.color);
  let body;
  if (entry.kind === "image") {
    const path = detail?.imagePath ?? entry.thumbnailPath;
    body = path ? <img class="tm-clip-picture" src={store.fileUrl(path)} alt="" /> : detail ? <p>This image is no longer on disk.</p> : null;
  } else if (entry.kind === "file") {
    body = (
      <div>
        {entry.thumbnailPath ? <img class="tm-clip-picture" src={store.fileUrl(entry.thumbnailPath)} alt="" /> : null}
        <ul>{(detail?.filePaths ?? [entry.preview]).map((p) => <li key={p}>{p}</li>)}</ul>
      </div>
    );
  } else if (swatch) {
    body = (
      <div>
        <span class="tm-clip-big-swatch" style={{ background: swatch, width: 122, height: 122 }} />
        <p>{entry.color}</p>
      </div>
    );
  } else {
    const mono = entry.facets.includes("sourceCode") || entry.facets.includes("jsonPayload");
    body = (
      <div>
        <pre class={mono ? "tm-clip-code" : "tm-clip-prose"}>{detail?.text ?? entry.preview}</pre>
        {detail && detail.omittedCharacters > 0 ? (
          <p>… {detail.omittedCharacters.toLocaleString()} more characters. Copying or pasting includes the full text.</p>
        ) : null}
      </div>
    );
  }
  return (
    <div class="tm-clip-preview-body">
      {body}
      <div class="tm-clip-facets">
        {facetLabels(entry.facets).map((f) => (
          <span key={f} class="tm-clip-chip">
            {f}
          </span>
        ))}
      </div>
      <p class="tm-clip-source">{entryDetail(entry)}</p>
    </div>
  );
}

function StatusBar({ state }: { state: PageState }) {
  if (state.notice)
    return (
      <div class={`tm-clip-status${state.notice.tone === "error" ? " is-error" : ""}`} role="status">
        <span>{state.notice.message}</span>
        {state.notice.action ? (
          <button type="button" onClick={state.notice.action.run}>
            {state.notice.action.label}
          </button>
        ) : null}
      </div>
    );
  const entry = selectedEntry(state);
  const hints: [string, string][] = [["↩", "Paste"], ["Ctrl ↩", "Copy"]];
  if (entry && !entry.isSecret) hints.push(["Ctrl P", "Pin"]);
  hints.push(["Ctrl S", "Save to Library"], ["Ctrl ⌫", "Delete"]);
  return (
    <div class="tm-clip-status">
      {hints.map(([key, label]) => (
        <span key={label} class="tm-clip-hint">
          <kbd>{key}</kbd> {label}
        </span>
      ))}
      <span class="tm-clip-hint tm-clip-close">
        <kbd>esc</kbd> Close
      </span>
    </div>
  );
}

export function ClipboardPalette({ store }: { store: ClipboardHistoryStore }) {
  const state = useStoreState(store);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 520 });
  const repeats = useMemo(() => createRepeatFilter(() => store.state.presentation), [store]);

  useEffect(() => {
    document.title = "Clipboard History";
    const onKey = (e: KeyboardEvent) => {
      if (handleKey(store, e, view.height, repeats.down(e))) e.preventDefault();
    };
    const onKeyUp = () => repeats.up();
    const onFocus = () => search.current?.focus();
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("focus", onFocus);
    };
  }, [store, view.height, repeats]);

  useEffect(() => {
    search.current?.focus();
    if (list.current) list.current.scrollTop = 0;
  }, [state.presentation]);

  useEffect(() => {
    const element = list.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setView((v) => ({ ...v, height: element.clientHeight })));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A keyboard move scrolls just enough to show the selected row.
  const selected = selectedEntry(state);
  useEffect(() => {
    const element = list.current;
    const at = selected ? state.entries.indexOf(selected) : -1;
    if (!element || at < 0) return;
    const top = LIST_INSET + (ROW_HEIGHT + ROW_GAP) * at;
    if (top < element.scrollTop) element.scrollTop = top - LIST_INSET;
    else if (top + ROW_HEIGHT > element.scrollTop + element.clientHeight)
      element.scrollTop = top + ROW_HEIGHT + LIST_INSET - element.clientHeight;
  }, [selected?.id]);

  const first = Math.max(0, Math.floor((view.top - LIST_INSET) / (ROW_HEIGHT + ROW_GAP)) - OVERSCAN);
  const last = Math.min(state.entries.length - 1, Math.ceil((view.top + view.height) / (ROW_HEIGHT + ROW_GAP)) + OVERSCAN);
  useEffect(() => store.rendered(last), [last, state.entries.length]);

  const empty = state.loaded && state.entries.length === 0;
  return (
    <main class="tm-clip" style={{ borderRadius: 16 }}>
      <header class="tm-clip-search" style={{ height: 52 }}>
        <Icons.Search size={16} aria-hidden="true" />
        <input
          ref={search}
          type="search"
          placeholder="Search your clipboard"
          aria-label="Search your clipboard"
          value={state.query}
          onInput={(e) => store.setQuery((e.target as HTMLInputElement).value)}
        />
        {CHIPS.map((kind) => (
          <button
            key={kind}
            type="button"
            class={`tm-clip-filter${state.filter === kind ? " is-active" : ""}`}
            aria-label={`Show only ${KIND_LABELS[kind]} entries`}
            aria-pressed={state.filter === kind}
            onClick={() => store.setFilter(kind)}
          >
            {KIND_LABELS[kind]}
          </button>
        ))}
      </header>
      <section class="tm-clip-body">
        <div
          ref={list}
          class="tm-clip-list"
          role="listbox"
          style={{ width: "clamp(288px, 48%, 560px)" }}
          onScroll={(e) => setView((v) => ({ ...v, top: (e.target as HTMLDivElement).scrollTop }))}
        >
          {empty ? (
            state.query || state.filter !== "all" ? (
              <p class="tm-clip-empty">No matches</p>
            ) : (
              <div class="tm-clip-empty">
                <p>Nothing copied yet</p>
                <p>Anything you copy shows up here.</p>
              </div>
            )
          ) : (
            <div style={{ position: "relative", height: listHeight(state.entries.length) }}>
              {state.entries.slice(first, last + 1).map((entry, i) => (
                <Row key={entry.id} entry={entry} index={first + i} state={state} store={store} />
              ))}
            </div>
          )}
        </div>
        <div class="tm-clip-preview">
          <Preview state={state} store={store} />
        </div>
      </section>
      <footer style={{ height: 34 }}>
        <StatusBar state={state} />
      </footer>
    </main>
  );
}
