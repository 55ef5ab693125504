// The settings page's state outside the components: the snapshot (never edited here),
// the application facts, one change at a time through set_setting, the error banner,
// and the back-end events applied in `applyEvent`.
import { errorMessage, invoke, isNative, listen } from "../../ipc/bridge";
import { clipboardSettings } from "../../ipc/clipboard";
import { attempt, parse } from "../../records/schema";
import { SettingsSchema, type Settings, type VoiceCommandPhrase } from "../../records/settings";
import { VoiceCommandTestSchema, type VoiceCommandTest } from "./voiceCommand";
import { AppInfoSchema, DisplaysSchema, type AppInfo, type Display } from "../../records/records";
import { BreakStatusSchema, UpdateStatusSchema, type BreakStatus, type UpdateStatus } from "../../records/setup";

export interface SettingsBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}
export const shellBridge: SettingsBridge = { invoke: (command, args = {}) => invoke(command, args) };

export interface SettingsPageState {
  settings: Settings | null;
  info: AppInfo | null;
  loadFailed: boolean;
  saving: boolean;
  error: string | null; // the banner's sentence, "Settings need attention"
}

// The settings of a fresh install as the back end sends them (the members that have no
// default); what the page shows outside the desktop app, saved nowhere.
export const FRESH_SETTINGS_RECORD = {
  launch_at_login: false,
  vision_model: "local/gemma-4-E2B-it",
  vision_reasoning_effort: "low",
  use_local_grounding: true,
  show_quick_preview_after_capture: true,
  hide_windows_during_capture: true,
};
export const SAMPLE_SETTINGS: Settings = SettingsSchema.read(FRESH_SETTINGS_RECORD, "sample");

export type SaveOutcome = { ok: true } | { ok: false; message: string | null };

export function createSettingsStore(bridge: SettingsBridge = shellBridge, native: boolean = isNative()) {
  const listeners = new Set<() => void>();
  let state: SettingsPageState = { settings: null, info: null, loadFailed: false, saving: false, error: null };
  let loadGeneration = 0;
  const set = (patch: Partial<SettingsPageState>) => {
    state = { ...state, ...patch };
    listeners.forEach((l) => l());
  };

  async function load() {
    if (!native) {
      set({ settings: SAMPLE_SETTINGS, info: { version: "", default_save_directory: null } });
      return;
    }
    const generation = ++loadGeneration;
    const [settings, info] = await Promise.allSettled([
      bridge.invoke("get_settings").then((v) => parse(SettingsSchema, v, "settings")),
      bridge.invoke("app_info").then((v) => parse(AppInfoSchema, v, "app_info")),
    ]);
    if (generation !== loadGeneration) return; // an event or a newer load came first
    const failures = [settings, info].filter((r) => r.status === "rejected").map((r) => errorMessage((r as PromiseRejectedResult).reason));
    set({
      settings: settings.status === "fulfilled" ? settings.value : state.settings,
      info: info.status === "fulfilled" ? info.value : state.info,
      loadFailed: settings.status === "rejected" && !state.settings,
      error: failures.length ? failures.join(" · ") : null,
    });
  }

  // One change; ignored while another is in flight. Resolves true when stored; a refusal
  // goes to the banner.
  async function setSetting(key: string, value: unknown): Promise<boolean> {
    const outcome = await saveInPlace(key, value);
    if (!outcome.ok && outcome.message) set({ error: outcome.message });
    return outcome.ok;
  }

  // One change whose refusal the caller shows in place (message null: ignored, another
  // change was in flight).
  async function saveInPlace(key: string, value: unknown): Promise<SaveOutcome> {
    if (state.saving) return { ok: false, message: null };
    if (!native) {
      set({ settings: { ...(state.settings ?? SAMPLE_SETTINGS), [key]: value } as Settings });
      return { ok: true };
    }
    set({ saving: true });
    try {
      const next = parse(SettingsSchema, await bridge.invoke("set_setting", { key, value }), "settings");
      ++loadGeneration;
      set({ settings: next, saving: false, error: null });
      return { ok: true };
    } catch (error) {
      set({ saving: false });
      return { ok: false, message: errorMessage(error) };
    }
  }

  // Runs a command whose answer is a settings snapshot (or null: nothing changed).
  // A command that answers the new snapshot, or null when nothing changed (a dialog the
  // user cancelled); resolves to that snapshot.
  async function runForSnapshot(command: string): Promise<Settings | null> {
    if (state.saving) return null;
    set({ saving: true });
    try {
      const answer = await bridge.invoke(command);
      const checked = answer === null ? null : parse(SettingsSchema, answer, command);
      set({ saving: false, settings: checked ?? state.settings, error: null });
      return checked;
    } catch (error) {
      set({ saving: false, error: errorMessage(error) });
      return null;
    }
  }

  function applyEvent(event: string, payload: unknown) {
    if (event !== "settings-changed") return;
    const checked = attempt(SettingsSchema, payload);
    if (!checked) {
      console.error("Invalid settings-changed event");
      return;
    }
    ++loadGeneration; // an event wins over a load still running
    set({ settings: checked.value, loadFailed: false });
  }

  function start(): () => void {
    let off: (() => void) | null = null;
    let stopped = false;
    if (native)
      listen("settings-changed", ({ payload }) => applyEvent("settings-changed", payload)).then(
        (remove) => (stopped ? remove() : (off = remove)),
        (error) => set({ error: errorMessage(error) }),
      );
    void load();
    return () => {
      stopped = true;
      off?.();
    };
  }

  const showError = (error: unknown) => set({ error: errorMessage(error) });

  // A back-end event for this window; resolves to its remover.
  const on = (event: string, handler: (payload: unknown) => void) => listen(event, ({ payload }) => handler(payload));

  // The sections' calls besides the settings themselves, each answer checked against its record.
  const sections = {
    displays: async (): Promise<Display[]> => parse(DisplaysSchema, await bridge.invoke("get_preview_displays"), "get_preview_displays"),
    openGuide: () => bridge.invoke("open_onboarding").catch(showError),
    breakStatus: async (): Promise<BreakStatus> =>
      parse(BreakStatusSchema, await bridge.invoke("break_reminders_status"), "break_reminders_status"),
    controlBreaks: (action: string) => bridge.invoke("break_reminders_control", { action }),
    updateStatus: async (): Promise<UpdateStatus> => parse(UpdateStatusSchema, await bridge.invoke("get_update_status"), "get_update_status"),
    // An update command; its answer is the new status, or null when it sends none.
    updateCommand: async (command: string, args: Record<string, unknown> = {}): Promise<UpdateStatus | null> => {
      const answer = await bridge.invoke(command, args);
      return answer === null ? null : parse(UpdateStatusSchema, answer, command);
    },
    onUpdateStatus: (handler: (payload: unknown) => void) => on("update-status-changed", handler),
    onNavigate: (handler: (payload: unknown) => void) => on("settings-navigate", handler),
    helpCommand: (command: "email_support" | "copy_debug_report") => bridge.invoke(command),
    // The clipboard history's applications (their names and icons, one picked) and Clear History.
    applicationName: (id: string) => clipboardSettings.applicationName(id),
    appIcon: (id: string) => clipboardSettings.appIcon(id),
    pickApplication: () => clipboardSettings.pickApplication(),
    clearClipboardHistory: () => clipboardSettings.clear(false),
    testVoiceCommand: async (transcript: string, phrases: VoiceCommandPhrase[]): Promise<VoiceCommandTest> =>
      parse(VoiceCommandTestSchema, await bridge.invoke("test_voice_command", { transcript, phrases }), "test_voice_command"),
  };

  return {
    ...sections,
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start,
    load,
    setSetting,
    saveInPlace,
    runForSnapshot,
    applyEvent,
    showError,
    native,
  };
}
export type SettingsStore = ReturnType<typeof createSettingsStore>;
