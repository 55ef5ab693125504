// The settings window: a section bar, search, the error banner and the sections. Every
// change goes through set_setting; what is shown always comes from the snapshot the
// command returns or "settings-changed" brings.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { isNative } from "../../ipc/bridge";
import type { Settings } from "../../records/settings";
import { isPrimaryModifier, primaryShortcutLabel } from "../../shortcuts/keyboard";
import { PermissionsPanel } from "../../setup/PermissionsPanel";
import type { BreakStatus } from "../../records/setup";
import { Group } from "../../setup/rows";
import { useCloseKeys } from "../../ui/close-keys";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { entryPath, entryTitle, search, searchEntries, SECTIONS, sectionLabel, type SearchEntry, type SectionId } from "./search";
import { ClipboardSection } from "./ClipboardSection";
import { createModelStore, type ModelStore } from "./modelStore";
import { ModelsSection, useModelList } from "./ModelsSection";
import { createSettingsStore, type SettingsStore } from "./store";
import { VoiceSection } from "./VoiceSection";
import type { SectionProps } from "./sections";
import { General } from "./GeneralSection";
import { Capture, Shortcuts } from "./CaptureSection";
import { About, Updates } from "./AboutSection";

const BREAK_STATUS_MS = 10_000;
const HIGHLIGHT_MS = 1600;

function useStore(store: SettingsStore) {
  const [, setTick] = useState(0);
  useEffect(() => store.subscribe(() => setTick((n) => n + 1)), [store]);
  return store.get();
}

export function initialSection(query: string): SectionId {
  return new URLSearchParams(query).get("section") === "shortcuts" ? "shortcuts" : "general";
}

export function SettingsPage({ store: given }: { store?: SettingsStore } = {}) {
  const store = useMemo(() => given ?? createSettingsStore(), [given]);
  const state = useStore(store);
  const [section, setSection] = useState<SectionId>(() => initialSection(globalThis.location?.search ?? ""));
  const [searching, setSearching] = useState(false);
  const [breaks, setBreaks] = useState<BreakStatus | null>(null);

  const models = useMemo(() => createModelStore(store.showError), [store]);
  useEffect(() => store.start(), [store]);
  useEffect(() => models.start(), [models]);
  useEffect(() => {
    if (!isNative()) return;
    let off: (() => void) | null = null;
    store.onNavigate((payload) => {
      if (SECTIONS.some((s) => s.id === payload)) {
        setSection(payload as SectionId);
        setSearching(false);
      }
    }).then((remove) => (off = remove), () => {});
    return () => off?.();
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isPrimaryModifier(e) && e.key.toLowerCase() === "f" && !document.querySelector("[role=dialog]")) {
        e.preventDefault();
        setSearching(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Escape or Ctrl+W closes the window; while search is open, Escape is the search's.
  useCloseKeys(() => searching);

  const refreshBreaks = async () => {
    if (!isNative()) return;
    try {
      setBreaks(await store.breakStatus());
    } catch (e) {
      store.showError(e);
    }
  };
  useEffect(() => {
    void refreshBreaks();
    if (section !== "general") return;
    const timer = setInterval(() => void refreshBreaks(), BREAK_STATUS_MS);
    return () => clearInterval(timer);
  }, [section]);

  const entries = useMemo(
    () => searchEntries(state.settings, { breaksSupported: breaks ? breaks.supported : undefined }),
    [state.settings, breaks],
  );
  const title = searching ? "Search" : sectionLabel(section);
  useEffect(() => {
    document.title = title;
  }, [title]);

  const open = (entry: SearchEntry) => {
    setSearching(false);
    setSection(entry.section);
    revealWhenPresent(entry);
  };

  return (
    <div class="tm-ui tm-settings">
      <nav class="tm-settings-bar" aria-label="Settings sections">
        {SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            class="tm-settings-tab"
            aria-current={!searching && s.id === section ? "page" : undefined}
            onClick={() => {
              setSearching(false);
              setSection(s.id);
            }}
          >
            {s.label}
          </button>
        ))}
        <Button
          size="icon-sm"
          variant="ghost"
          title={`Search (${primaryShortcutLabel("F")})`}
          aria-label="Search"
          onClick={() => setSearching(!searching)}
        >
          <Icons.Search size={16} aria-hidden="true" />
        </Button>
      </nav>
      <header class="tm-settings-title">
        <h1>{title}</h1>
      </header>
      {!store.native ? <p class="tm-settings-note">Browser preview. Preferences here do not change the desktop app.</p> : null}
      {state.error ? (
        <div role="alert" class="tm-settings-banner">
          <strong>Settings need attention</strong>
          <span>{state.error}</span>
          <Button size="sm" variant="outline" onClick={() => void store.load()}>
            Retry
          </Button>
        </div>
      ) : null}
      <main class="tm-settings-body">
        {searching ? <SearchPanel entries={entries} onOpen={open} onClose={() => setSearching(false)} /> : null}
        {!state.settings ? (
          searching ? null : <p class="tm-settings-loading">{state.loadFailed ? "Settings could not be loaded." : "Loading settings…"}</p>
        ) : (
          <fieldset class="tm-settings-sections" disabled={state.saving} hidden={searching}>
            {KEPT_SECTIONS.includes(section) ? null : (
              <div class="tm-settings-panel">
                <Section
                  id={section}
                  settings={state.settings}
                  store={store}
                  breaks={breaks}
                  refreshBreaks={refreshBreaks}
                  onSection={setSection}
                />
              </div>
            )}
            {KEPT_SECTIONS.map((id) => (
              <div key={id} class="tm-settings-panel" hidden={id !== section}>
                <KeptSection id={id} active={!searching && id === section} settings={state.settings!} store={store} models={models} onSection={setSection} />
              </div>
            ))}
          </fieldset>
        )}
      </main>
    </div>
  );
}

// After the section shows: on every animation frame for up to 3 seconds, find the group
// (and the row), scroll to it, highlight it for 1.6 s and focus the row's first control.
function revealWhenPresent(entry: SearchEntry) {
  const until = performance.now() + 3000;
  const step = () => {
    const group = document.querySelector<HTMLElement>(`.tm-settings-panel:not([hidden]) [data-settings-group="${CSS.escape(entry.group)}"]`);
    const target = group && entry.label ? group.querySelector<HTMLElement>(`[data-settings-label="${CSS.escape(entry.label)}"]`) : group;
    if (!target) {
      if (performance.now() < until) requestAnimationFrame(step);
      return;
    }
    target.scrollIntoView?.({ block: entry.label ? "center" : "start" });
    target.classList.add("tm-setting-highlight");
    setTimeout(() => target.classList.remove("tm-setting-highlight"), HIGHLIGHT_MS);
    if (entry.label) target.querySelector<HTMLElement>("button:not(:disabled), select:not(:disabled), input:not(:disabled)")?.focus();
  };
  requestAnimationFrame(step);
}

function SearchPanel({ entries, onOpen, onClose }: { entries: SearchEntry[]; onOpen: (e: SearchEntry) => void; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [highlighted, setHighlighted] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const results = search(entries, query);
  const trimmed = query.trim();
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && !trimmed) onClose();
    if (!trimmed || !results.length) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const n = results.length;
      setHighlighted((h) => (e.key === "ArrowDown" ? (h + 1) % n : (h - 1 + n) % n));
    }
    if (e.key === "Enter") onOpen(results[Math.min(highlighted, results.length - 1)]);
  };
  return (
    <div class="tm-settings-search">
      <input
        ref={field}
        class="tm-input"
        aria-label="Search settings"
        placeholder="Search settings"
        value={query}
        onInput={(e) => {
          setQuery((e.currentTarget as HTMLInputElement).value);
          setHighlighted(0);
        }}
        onKeyDown={onKey}
      />
      {!trimmed ? (
        <p class="tm-setting-description">Find a setting by its name or by what it does, like “mic” or “hotkey”.</p>
      ) : results.length === 0 ? (
        <div class="tm-settings-no-results">
          <p>No Results for “{trimmed}”</p>
          <p class="tm-setting-description">Check the spelling or try a different word.</p>
        </div>
      ) : (
        <ul role="listbox" aria-label="Results" class="tm-settings-results">
          {results.map((r, i) => (
            <li
              key={`${r.section}/${r.group}/${r.label ?? ""}`}
              role="option"
              aria-selected={i === highlighted}
              class="tm-settings-result"
              onClick={() => onOpen(r)}
            >
              <span class="tm-setting-label">{entryTitle(r)}</span>
              <span class="tm-setting-description">{entryPath(r)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
// Sections that stay mounted while another one shows, so what the user typed or tested
// there survives switching sections. `active` is false while hidden or searching.
const KEPT_SECTIONS: SectionId[] = ["voice", "models", "clipboard"];

function KeptSection(props: { id: SectionId; active: boolean; settings: Settings; store: SettingsStore; models: ModelStore; onSection: (id: SectionId) => void }) {
  const { catalogue } = useModelList(props.models);
  switch (props.id) {
    case "voice":
      return <VoiceSection {...props} modelName={catalogue?.models.find((m) => m.id === props.settings.vision_model)?.display_name} />;
    case "models":
      return <ModelsSection {...props} />;
    case "clipboard":
      return <ClipboardSection {...props} />;
    default:
      return null;
  }
}

function Section(props: SectionProps) {
  switch (props.id) {
    case "general":
      return <General {...props} />;
    case "capture":
      return <Capture {...props} />;
    case "shortcuts":
      return <Shortcuts {...props} />;
    case "voice":
    case "models":
    case "clipboard":
      return null; // kept mounted, see KeptSection
    case "permissions":
      return (
        <Group title="Permissions">
          <PermissionsPanel form="settings" />
        </Group>
      );
    case "updates":
      return <Updates store={props.store} />;
    case "privacy":
      return <About store={props.store} />;
  }
}
