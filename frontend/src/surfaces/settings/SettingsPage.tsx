// The settings window: a section bar, search, the error banner and the sections. Every
// change goes through set_setting; what is shown always comes from the snapshot the
// command returns or "settings-changed" brings.
import type { JSX } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, isNative, listen } from "../../ipc/bridge";
import { parse } from "../../records/schema";
import type { Settings } from "../../records/settings";
import { platformConventions } from "../../platform/conventions";
import { DEFAULT_SHORTCUTS, type Binding, type ShortcutSetting } from "../../shortcuts/bindings";
import { isPrimaryModifier, primaryShortcutLabel } from "../../shortcuts/keyboard";
import { PermissionsPanel } from "../../setup/PermissionsPanel";
import { ShortcutBanner, ShortcutRecorderRow } from "../../setup/ShortcutRecorder";
import { DisplaysSchema, type Display } from "../../records/records";
import { BreakStatusSchema, UpdateStatusSchema, type BreakStatus, type UpdateStatus } from "../../records/setup";
import { ChoiceRow, Group, Row, SwitchRow } from "../../setup/rows";
import { ChosenFolderSearch } from "../../setup/ScreenshotImport";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { CARD_CLOSE, DOCK_ICONS, EYE_LENGTHS, eyeLengthLabel, highlightRow, INTERVALS, intervalLabel, MOVEMENT_LENGTHS, movementLengthLabel, parseRgb } from "./options";
import { entryPath, entryTitle, search, searchEntries, SECTIONS, sectionLabel, type SearchEntry, type SectionId } from "./search";
import { ClipboardSection } from "./ClipboardSection";
import { createModelStore, type ModelStore } from "./modelStore";
import { ModelsSection, useModelList } from "./ModelsSection";
import { createSettingsStore, type SettingsStore } from "./store";
import { VoiceSection } from "./VoiceSection";
import { SUPPORT_ADDRESS } from "./support";
import { OstrandImport } from "./OstrandRow";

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
    listen<string>("settings-navigate", ({ payload }) => {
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

  const refreshBreaks = async () => {
    if (!isNative()) return;
    try {
      setBreaks(parse(BreakStatusSchema, await invoke("break_reminders_status"), "break_reminders_status"));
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

interface SectionProps {
  id: SectionId;
  settings: Settings;
  store: SettingsStore;
  breaks: BreakStatus | null;
  refreshBreaks: () => Promise<void>;
  onSection: (id: SectionId) => void;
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
      return <Updates />;
    case "privacy":
      return <About />;
  }
}

function useDisplays(): Display[] | null {
  const [displays, setDisplays] = useState<Display[] | null>(null);
  const latest = useRef(0);
  useEffect(() => {
    const load = () => {
      if (!isNative()) return setDisplays([]);
      const request = ++latest.current;
      invoke("get_preview_displays").then(
        (v) => request === latest.current && setDisplays(parse(DisplaysSchema, v, "get_preview_displays")),
        () => request === latest.current && setDisplays([]),
      );
    };
    load();
    window.addEventListener("focus", load);
    return () => window.removeEventListener("focus", load);
  }, []);
  return displays;
}

function DisplayRow({ settings, store }: SectionProps) {
  const displays = useDisplays();
  const saved = settings.preview_display_id;
  const options: [string, string][] = [["", "Display you capture on"]];
  (displays ?? []).forEach((d, i) =>
    options.push([d.id, `${d.name.trim() || `Display ${i + 1}`}${d.isPrimary ? " (Primary)" : ""}`]),
  );
  const missing = saved !== null && displays !== null && !displays.some((d) => d.id === saved);
  if (missing) options.push([saved, "Saved display (disconnected)"]);
  return (
    <ChoiceRow
      label="Show cards and notifications on"
      description={missing ? "The saved display is disconnected. Cards and notifications appear where you capture until it returns." : undefined}
      value={saved ?? ""}
      options={options}
      disabled={displays === null}
      onChange={(v) => void store.setSetting("preview_display_id", v === "" ? null : v)}
    />
  );
}

// The system accent colour as the web view reports it (CSS AccentColor), read again when
// the window gains focus, becomes visible or switches between light and dark; null when
// the engine does not know it.
function useSystemAccent(): [number, number, number] | null {
  const [accent, setAccent] = useState<[number, number, number] | null>(null);
  useEffect(() => {
    const probe = () => {
      if (typeof CSS === "undefined" || !CSS.supports?.("color", "AccentColor")) return setAccent(null);
      const element = document.createElement("span");
      element.style.color = "AccentColor";
      element.style.display = "none";
      document.body.append(element);
      const rgb = parseRgb(getComputedStyle(element).color);
      element.remove();
      setAccent((old) => (old && rgb && old.every((v, i) => v === rgb[i]) ? old : rgb));
    };
    probe();
    const scheme = window.matchMedia?.("(prefers-color-scheme: dark)");
    const onVisible = () => document.visibilityState === "visible" && probe();
    window.addEventListener("focus", probe);
    document.addEventListener("visibilitychange", onVisible);
    scheme?.addEventListener?.("change", probe);
    return () => {
      window.removeEventListener("focus", probe);
      document.removeEventListener("visibilitychange", onVisible);
      scheme?.removeEventListener?.("change", probe);
    };
  }, []);
  return accent;
}

function General(props: SectionProps) {
  const { settings, store } = props;
  const c = platformConventions();
  const icon = DOCK_ICONS.find((i) => i.id === settings.dock_icon) ?? DOCK_ICONS[0];
  const accent = useSystemAccent();
  const highlight = highlightRow(settings.highlight_color, accent);
  return (
    <>
      <Group title="Startup">
        <SwitchRow label={c.launchAtLogin} checked={settings.launch_at_login} onChange={(v) => void store.setSetting("launch_at_login", v)} />
        <SwitchRow label={c.showInTaskbar} checked={settings.show_in_dock} onChange={(v) => void store.setSetting("show_in_dock", v)} />
      </Group>
      <Group title="Appearance" description="The highlight color and the icon Quorbit shows in the taskbar.">
        <Row label="Highlight color" description={highlight.description}>
          <div class="tm-swatches" role="radiogroup" aria-label="Highlight color">
            {highlight.shown.map(([value, name]) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={settings.highlight_color === value}
                aria-label={name}
                title={name}
                class={`tm-swatch tm-swatch-${value}`}
                style={value === "system" && accent ? { background: `rgb(${accent.join(", ")})` } : undefined}
                onClick={() => void store.setSetting("highlight_color", value)}
              />
            ))}
          </div>
        </Row>
        <Row label="Taskbar icon" description={`${icon.name}. Shows in the taskbar and app switcher while Quorbit is open.`}>
          <div class="tm-swatches" role="radiogroup" aria-label="Taskbar icon">
            {DOCK_ICONS.map((i) => (
              <button
                key={i.id}
                type="button"
                role="radio"
                aria-checked={settings.dock_icon === i.id}
                aria-label={i.name}
                title={i.name}
                class="tm-dock-icon"
                style={{ background: i.background, color: i.mark }}
                onClick={() => void store.setSetting("dock_icon", i.id)}
              >
                Q
              </button>
            ))}
          </div>
        </Row>
      </Group>
      <Group title="Notifications" description="Screenshot thumbnails, break reminders, and other cards appear in the corner of the screen.">
        <DisplayRow {...props} />
        <ChoiceRow
          label="Close cards automatically after"
          description="Not while you point at a card or use it. Break reminders keep their own time."
          value={settings.card_auto_close_seconds}
          options={CARD_CLOSE}
          onChange={(v) => void store.setSetting("card_auto_close_seconds", v)}
        />
      </Group>
      {props.breaks?.supported ? <Breaks {...props} /> : null}
      <Group title="Getting Started">
        <Row label="Setup guide" description="Permissions, shortcuts, microphone and speech, step by step.">
          <Button size="sm" variant="outline" onClick={() => invoke("open_onboarding").catch(store.showError)}>
            Open Guide…
          </Button>
        </Row>
      </Group>
      <OstrandImport showError={store.showError} />
    </>
  );
}

function Breaks({ settings, store, breaks, refreshBreaks }: SectionProps) {
  const config = settings.break_reminders;
  const save = async (patch: Partial<typeof config>) => {
    await store.setSetting("break_reminders", { ...config, ...patch });
    await refreshBreaks();
  };
  const control = async (action: string) => {
    try {
      await invoke("break_reminders_control", { action });
    } catch (e) {
      store.showError(e);
    }
    await refreshBreaks();
  };
  const paused = breaks?.paused ?? false;
  const tryNow = (action: string) => (
    <Button size="sm" variant="outline" disabled={paused} onClick={() => void control(action)}>
      Try Now
    </Button>
  );
  return (
    <Group title="Breaks">
      <BreakKind
        kind="Eye"
        on={config.eyes_enabled}
        line="Look at something about 20 feet away."
        interval={config.eye_interval_minutes}
        length={config.eye_duration_seconds}
        lengths={EYE_LENGTHS.map((v) => [v, eyeLengthLabel(v)])}
        onToggle={(v) => void save({ eyes_enabled: v })}
        onInterval={(v) => void save({ eye_interval_minutes: v })}
        onLength={(v) => void save({ eye_duration_seconds: v })}
        tryNow={tryNow("eyes")}
      />
      <BreakKind
        kind="Movement"
        on={config.movement_enabled}
        line="Stand up and move around for a few minutes."
        interval={config.movement_interval_minutes}
        length={config.movement_duration_seconds}
        lengths={MOVEMENT_LENGTHS.map((v) => [v, movementLengthLabel(v)])}
        onToggle={(v) => void save({ movement_enabled: v })}
        onInterval={(v) => void save({ movement_interval_minutes: v })}
        onLength={(v) => void save({ movement_duration_seconds: v })}
        tryNow={tryNow("movement")}
      />
      {config.eyes_enabled || config.movement_enabled ? (
        <>
          <SwitchRow label="Count time away as a break" checked={config.accounts_for_inactivity} onChange={(v) => void save({ accounts_for_inactivity: v })} />
          <SwitchRow
            label="Play a gentle sound"
            description={settings.play_feedback ? undefined : `Off while ${platformConventions().playFeedback} is off in Capture.`}
            checked={settings.play_feedback && config.plays_sound}
            disabled={!settings.play_feedback}
            onChange={(v) => void save({ plays_sound: v })}
          />
          <Row label="Pause breaks" description={breaks?.status}>
            {paused ? (
              <Button size="sm" variant="outline" onClick={() => void control("resume")}>
                Resume
              </Button>
            ) : (
              <select
                aria-label="Pause breaks"
                class="tm-select"
                value=""
                onChange={(e) => {
                  const v = (e.currentTarget as HTMLSelectElement).value;
                  if (v) void control(v);
                }}
              >
                <option value="">Pause…</option>
                <option value="pause_hour">For 1 hour</option>
                <option value="pause_tomorrow">Until tomorrow</option>
              </select>
            )}
          </Row>
        </>
      ) : null}
    </Group>
  );
}

// One kind of break: its switch and, while on, its interval and length with Try Now.
function BreakKind(p: {
  kind: "Eye" | "Movement";
  on: boolean;
  line: string;
  interval: number;
  length: number;
  lengths: [number, string][];
  onToggle: (on: boolean) => void;
  onInterval: (minutes: number) => void;
  onLength: (seconds: number) => void;
  tryNow: JSX.Element;
}) {
  const name = `${p.kind} break`;
  return (
    <>
      <SwitchRow label={`${p.kind} breaks`} description={p.line} checked={p.on} onChange={p.onToggle} />
      {p.on ? (
        <>
          <ChoiceRow label={`${name} every`} value={p.interval} options={INTERVALS.map((m) => [m, intervalLabel(m)])} onChange={p.onInterval} />
          <Row label={`${name} length`}>
            <select aria-label={`${name} length`} class="tm-select" value={String(p.length)} onChange={(e) => p.onLength(Number((e.currentTarget as HTMLSelectElement).value))}>
              {p.lengths.map(([v, label]) => (
                <option key={v} value={String(v)}>
                  {label}
                </option>
              ))}
            </select>
            {p.tryNow}
          </Row>
        </>
      ) : null}
    </>
  );
}

function Capture({ settings, store }: SectionProps) {
  const folder = settings.screenshot_save_directory ?? store.get().info?.default_save_directory ?? null;
  // The folder chosen last in this window: searched for screenshots to import.
  const [chosen, setChosen] = useState<string | null>(null);
  const choose = async () => {
    const next = await store.runForSnapshot("choose_screenshot_save_directory");
    if (next?.screenshot_save_directory) setChosen(next.screenshot_save_directory);
  };
  return (
    <>
      <Group title="Saving">
        <Row label="Save copies to" description={folder ?? "The default screenshot folder"}>
          <Button size="sm" variant="outline" onClick={() => void choose()}>
            Choose…
          </Button>
        </Row>
        <ChosenFolderSearch path={chosen} />
        <SwitchRow label="Also save screenshots as files" checked={settings.save_captures_to_folder} onChange={(v) => void store.setSetting("save_captures_to_folder", v)} />
        <SwitchRow label="Copy captures to the clipboard" checked={settings.auto_copy_captures} onChange={(v) => void store.setSetting("auto_copy_captures", v)} />
        <ChoiceRow label="Copy colors as" value={settings.copy_colors_as} options={[["hex", "HEX"], ["rgb", "RGB"]]} onChange={(v) => void store.setSetting("copy_colors_as", v)} />
      </Group>
      <Group title="After Capturing">
        <SwitchRow label="Show quick preview" checked={settings.show_quick_preview_after_capture} onChange={(v) => void store.setSetting("show_quick_preview_after_capture", v)} />
        <SwitchRow label={platformConventions().playFeedback} checked={settings.play_feedback} onChange={(v) => void store.setSetting("play_feedback", v)} />
      </Group>
      <Group title="Privacy">
        <SwitchRow label="Hide Quorbit while capturing" checked={settings.hide_windows_during_capture} onChange={(v) => void store.setSetting("hide_windows_during_capture", v)} />
      </Group>
    </>
  );
}

const SHORTCUT_ROWS: [string, [keyof Settings, string][]][] = [
  ["Voice", [["voice_capture_hot_key", "Voice capture"], ["voice_rectangle_hot_key", "Voice rectangle"]]],
  ["Dictation", [["dictation_hot_key", "Dictate"], ["command_mode_hot_key", "Command Mode"]]],
  [
    "Capture",
    [
      ["capture_region_hot_key", "Capture region"],
      ["capture_window_hot_key", "Capture window"],
      ["capture_full_screen_hot_key", "Capture screen"],
      ["capture_text_hot_key", "Capture text"],
      ["pick_color_hot_key", "Pick color"],
      ["stop_video_hot_key", "Stop video recording"],
    ],
  ],
  ["Clipboard History", [["clipboard_history_hot_key", "Open clipboard history"]]],
  ["Windows", [["open_library_hot_key", "Open Library"], ["open_editor_hot_key", "Open Editor"], ["open_settings_hot_key", "Open Settings"]]],
];

function Shortcuts({ settings, store }: SectionProps) {
  return (
    <>
      <ShortcutBanner />
      {SHORTCUT_ROWS.map(([group, rows]) => (
        <Group key={group} title={group}>
          {rows
            .filter(([key]) => key !== "command_mode_hot_key" || settings.dictation_command_mode)
            .map(([key, label]) => (
              <ShortcutRecorderRow
                key={key}
                label={label}
                binding={settings[key] as Binding | null}
                defaultBinding={DEFAULT_SHORTCUTS[key as ShortcutSetting]}
                clearable={key !== "voice_capture_hot_key"}
                save={(binding) => store.setSetting(key, binding)}
                onError={store.showError}
              />
            ))}
        </Group>
      ))}
      <Button size="sm" variant="outline" onClick={() => void store.runForSnapshot("reset_hot_keys")}>
        Restore Defaults
      </Button>
    </>
  );
}

function Updates() {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!isNative()) return;
    invoke("get_update_status").then(
      (v) => setStatus(parse(UpdateStatusSchema, v, "get_update_status")),
      (e) => setError(errorMessage(e)),
    );
    let off: (() => void) | null = null;
    listen("update-status-changed", ({ payload }) => {
      try {
        setStatus(parse(UpdateStatusSchema, payload, "update-status-changed"));
      } catch {
        console.error("Invalid update-status-changed event");
      }
    }).then((remove) => (off = remove), () => {});
    return () => off?.();
  }, []);
  const act = async (command: string, args: Record<string, unknown> = {}) => {
    setError(null);
    try {
      const answer = await invoke(command, args);
      if (answer !== null) setStatus(parse(UpdateStatusSchema, answer, command));
    } catch (e) {
      setError(errorMessage(e));
    }
  };
  const available = status?.available ?? false;
  return (
    <>
      <Group title="Software Update">
        <Row label="Quorbit" description={status?.reason ?? undefined}>
          <Button size="sm" variant="outline" disabled={!status?.canCheck} onClick={() => void act("check_for_updates")}>
            Check for Updates…
          </Button>
        </Row>
        {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
      </Group>
      <Group title="Automatic Updates">
        <SwitchRow
          label="Automatically check for updates"
          checked={status?.automaticallyChecks ?? false}
          disabled={!available}
          onChange={(v) => void act("set_update_preferences", { automaticallyChecks: v, automaticallyDownloads: v && (status?.automaticallyDownloads ?? false) })}
        />
        <SwitchRow
          label="Automatically download updates"
          checked={status?.automaticallyDownloads ?? false}
          disabled={!available || !status?.automaticallyChecks}
          onChange={(v) => void act("set_update_preferences", { automaticallyChecks: status?.automaticallyChecks ?? false, automaticallyDownloads: v })}
        />
      </Group>
    </>
  );
}

function About() {
  const [copied, setCopied] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const run = async (command: string) => {
    setMessage(null);
    try {
      await invoke(command);
      if (command === "copy_debug_report") {
        setCopied(true);
        setTimeout(() => setCopied(false), 1600);
      }
    } catch (e) {
      setMessage(errorMessage(e));
    }
  };
  return (
    <>
      <Group title="Privacy">
        <p class="tm-setting-description">
          Captures, speech and edits stay on this {platformConventions().deviceName}. Quorbit sends nothing anywhere unless you
          make a share link or download a model.
        </p>
      </Group>
      <Group title="Get Help">
        <Row label="Report a problem" description={`Opens a mail to ${SUPPORT_ADDRESS} and copies the debug report to paste into it.`}>
          <Button size="sm" variant="outline" onClick={() => void run("email_support")}>
            Email Support…
          </Button>
        </Row>
        <Row label="Debug report" description="Versions, permissions, windows and the activity log. Secret values are scrubbed.">
          <Button size="sm" variant="outline" onClick={() => void run("copy_debug_report")}>
            {copied ? "Copied" : "Copy Debug Report"}
          </Button>
        </Row>
        {message ? <p role="alert" class="tm-setting-error">{message}</p> : null}
      </Group>
    </>
  );
}
