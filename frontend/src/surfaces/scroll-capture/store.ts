// The scrolling capture bar's state and everything it does, outside the components: the
// first load (an event that arrives before the reply wins), the 10-second fallback, the
// controls (one in flight at a time, none while finishing), Escape, the Accessibility
// check, and the height the window should have. Every decision about the capture is the
// back end's; the page only sends the three bar commands and shows what it receives.

export const PREPARE_TIMEOUT_MS = 10000;
export const PERMISSION_POLL_MS = 1500;
export const MIN_HEIGHT = 48;
export const MAX_HEIGHT = 620;

export type Phase = "ready" | "capturing" | "recovering" | "waiting" | "paused" | "finishing";
export type Mode = "automatic" | "manual";
export type Control = Mode | "pause" | "finish";

export interface Snapshot {
  phase: Phase;
  mode: Mode;
  width: number;
  height: number;
  frames: number;
  previewDataUrl: string;
  message: string;
  canAuto: boolean;
  needsHelp: boolean;
}

const PHASES: readonly string[] = ["ready", "capturing", "recovering", "waiting", "paused", "finishing"];
const SCHEMA_MESSAGE = "Quorbit could not read the capture status. Finish to keep the captured portion, then try again.";
const FALLBACK = "The scrolling capture could not complete this action. Please try again.";

class SchemaError extends Error {}

const positiveInt = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v > 0;

// A snapshot that fits the record, or null.
export function readSnapshot(value: unknown): Snapshot | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.phase !== "string" || !PHASES.includes(v.phase)) return null;
  if (v.mode !== "automatic" && v.mode !== "manual") return null;
  if (!positiveInt(v.width) || !positiveInt(v.height)) return null;
  if (typeof v.frames !== "number" || !Number.isInteger(v.frames) || v.frames < 0) return null;
  if (typeof v.previewDataUrl !== "string" || !v.previewDataUrl.startsWith("data:image/png;base64,")) return null;
  if (typeof v.message !== "string" || typeof v.canAuto !== "boolean") return null;
  if (v.needsHelp !== undefined && typeof v.needsHelp !== "boolean") return null;
  return {
    phase: v.phase as Phase,
    mode: v.mode,
    width: v.width as number,
    height: v.height as number,
    frames: v.frames,
    previewDataUrl: v.previewDataUrl,
    message: v.message,
    canAuto: v.canAuto,
    needsHelp: v.needsHelp === true,
  };
}

// The text shown for a failed call.
export function errorText(error: unknown): string {
  if (error instanceof SchemaError) return SCHEMA_MESSAGE;
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return FALLBACK;
}

export interface BarBridge {
  get(): Promise<unknown>;
  control(control: Control): Promise<void>;
  resize(height: number): Promise<void>;
  openAccessibility(): Promise<void>;
  // Starts listening to "scroll-capture-update" on this window; resolves once listening.
  listen(handler: (payload: unknown) => void): Promise<() => void>;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface BarState {
  snapshot: Snapshot | null;
  error: string | null;
  busy: boolean;
  previewOpen: boolean;
  chosenMode: Mode | null;
  settingsOpened: boolean;
  preparingTooLong: boolean;
}

export const running = (s: Snapshot | null) =>
  s !== null && (s.phase === "capturing" || s.phase === "recovering" || s.phase === "waiting");
export const started = (s: Snapshot | null) => s !== null && s.frames > 0;

// The mode a Start, Resume or Retry sends.
export function startMode(state: BarState): Mode {
  if (state.chosenMode) return state.chosenMode;
  if (state.snapshot?.canAuto) return state.snapshot.mode;
  return "manual";
}

// The height the window is asked for, or null when the measured one cannot be used.
export function windowHeight(measured: number): number | null {
  if (!Number.isFinite(measured) || measured <= 0) return null;
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, Math.ceil(measured)));
}

export function createScrollCaptureStore(bridge: BarBridge, timers: Timers = globalThis as unknown as Timers) {
  let state: BarState = {
    snapshot: null,
    error: null,
    busy: false,
    previewOpen: false,
    chosenMode: null,
    settingsOpened: false,
    preparingTooLong: false,
  };
  const listeners = new Set<() => void>();
  let eventSeen = false;
  let stopListening: (() => void) | null = null;
  let prepareTimer: unknown = null;
  let pollTimer: unknown = null;
  let disposed = false;

  const set = (patch: Partial<BarState>) => {
    state = { ...state, ...patch };
    if (state.snapshot || state.error) {
      if (prepareTimer !== null) timers.clearTimeout(prepareTimer);
      prepareTimer = null;
    }
    updatePolling();
    for (const l of listeners) l();
  };

  const take = (snapshot: Snapshot) => {
    const patch: Partial<BarState> = { snapshot };
    if (snapshot.phase === "waiting" && state.snapshot?.phase !== "waiting") patch.error = null;
    if (snapshot.canAuto && state.settingsOpened) {
      patch.settingsOpened = false;
      if (!state.chosenMode) patch.chosenMode = "automatic";
    }
    set(patch);
  };

  function updatePolling() {
    const wanted = state.settingsOpened && state.snapshot !== null && !state.snapshot.canAuto && state.snapshot.phase === "ready";
    if (wanted && pollTimer === null && !disposed) {
      pollTimer = timers.setInterval(() => {
        bridge.get().then(
          (value) => {
            const snapshot = readSnapshot(value);
            if (snapshot && state.snapshot?.phase === "ready") take(snapshot);
          },
          (error) => console.error("Scrolling capture permission check failed", error),
        );
      }, PERMISSION_POLL_MS);
    } else if (!wanted && pollTimer !== null) {
      timers.clearInterval(pollTimer);
      pollTimer = null;
    }
  }

  return {
    get state() {
      return state;
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async start() {
      prepareTimer = timers.setTimeout(() => {
        prepareTimer = null;
        if (!state.snapshot && !state.error) set({ preparingTooLong: true });
      }, PREPARE_TIMEOUT_MS);
      try {
        stopListening = await bridge.listen((payload) => {
          const snapshot = readSnapshot(payload);
          if (!snapshot) return;  // not a record of ours: ignored
          eventSeen = true;
          take(snapshot);
        });
        if (disposed) stopListening();
        const value = await bridge.get();
        if (eventSeen) return;
        const snapshot = readSnapshot(value);
        if (!snapshot) throw new SchemaError();
        take(snapshot);
      } catch (error) {
        if (!eventSeen) set({ error: errorText(error) });
      }
    },
    async send(control: Control) {
      if (state.busy || state.snapshot?.phase === "finishing") return;
      set({ error: null, busy: true });
      try {
        await bridge.control(control);
      } catch (error) {
        set({ error: errorText(error) });
      } finally {
        set({ busy: false });
      }
    },
    // Start, Resume or Retry.
    proceed() {
      return this.send(startMode(state));
    },
    choose(mode: Mode) {
      set({ chosenMode: mode });
    },
    togglePreview() {
      set({ previewOpen: !state.previewOpen });
    },
    key(event: { key: string; repeat: boolean }) {
      if (event.key === "Escape" && !event.repeat) void bridge.control("finish").catch(() => {});
    },
    async openSettings() {
      set({ error: null });
      try {
        await bridge.openAccessibility();
        set({ settingsOpened: true });
      } catch (error) {
        set({ error: errorText(error) });
      }
    },
    measured(height: number) {
      const h = windowHeight(height);
      if (h === null) return;
      bridge.resize(h).catch((error) => console.error("Scrolling capture controller resize failed", error));
    },
    dispose() {
      disposed = true;
      stopListening?.();
      if (prepareTimer !== null) timers.clearTimeout(prepareTimer);
      if (pollTimer !== null) timers.clearInterval(pollTimer);
      listeners.clear();
    },
  };
}

export type ScrollCaptureStore = ReturnType<typeof createScrollCaptureStore>;
// The names the bar's tests use.
export const createBarController = createScrollCaptureStore;
export type BarController = ScrollCaptureStore;

// The title of the drag region.
export function title(state: BarState): string {
  const s = state.snapshot;
  if (!s) return "Preparing capture…";
  if (s.phase === "finishing") return "Finishing…";
  if (s.phase === "waiting") return "Waiting to continue…";
  if (s.needsHelp) return "Needs attention";
  if (s.phase === "recovering") return "Recovering…";
  if (s.phase === "capturing") return s.mode === "manual" ? "Scroll manually" : "Capturing";
  if (s.phase === "ready") return "Scroll capture";
  return "Paused";
}

// The second line: captured height, and the Escape hint while ready or paused.
export function subtitle(state: BarState, locale?: string): string {
  const s = state.snapshot;
  if (!s) return "No frames captured yet";
  let line = started(s) ? `${s.height.toLocaleString(locale)} px captured` : "No frames captured yet";
  if ((s.phase === "ready" || s.phase === "paused") && !s.needsHelp)
    line += ` · ${started(s) ? "Esc finishes" : "Esc cancels"}`;
  return line;
}

// The label of the main button, or null while the session is being prepared (nothing to
// start yet: a click would start it in a mode the user has not seen) or finishing.
export function mainButton(state: BarState): { label: string; control: "pause" | "proceed" } | null {
  const s = state.snapshot;
  if (!s || s.phase === "finishing") return null;
  if (running(s)) return { label: "Pause", control: "pause" };
  if (s.needsHelp) return { label: "Retry", control: "proceed" };
  if (s.phase === "ready") return { label: "Start", control: "proceed" };
  return { label: "Resume", control: "proceed" };
}

// The status dot.
export function dot(state: BarState): "live" | "held" | "idle" {
  const s = state.snapshot;
  if (!s) return "idle";
  if (s.phase === "capturing" || s.phase === "recovering") return "live";
  if (s.phase === "waiting" || s.phase === "paused" || s.needsHelp) return "held";
  return "idle";
}

// Whether the message section shows.
export function showsMessage(state: BarState): boolean {
  const phase = state.snapshot?.phase;
  return state.error !== null || (phase !== undefined && phase !== "capturing");
}

// The demonstration bridge for a plain browser: a drawn sample page and a fixed snapshot.
export function demoBridge(samplePng: () => string): BarBridge {
  let snapshot: Snapshot = {
    phase: "ready",
    mode: "automatic",
    width: 1120,
    height: 1600,
    frames: 1,
    previewDataUrl: samplePng(),
    message: "Browser preview — actual capture runs in the desktop app.",
    canAuto: true,
    needsHelp: false,
  };
  let handler: ((payload: unknown) => void) | null = null;
  return {
    get: async () => snapshot,
    async control(control) {
      if (control === "pause") snapshot = { ...snapshot, phase: "paused" };
      else if (control === "finish") snapshot = { ...snapshot, phase: "finishing" };
      else
        snapshot = {
          ...snapshot,
          phase: "capturing",
          mode: control,
          message:
            control === "manual"
              ? "Scroll down slowly inside your selection. Pause briefly after each small step."
              : "Browser preview — actual capture runs in the desktop app.",
        };
      handler?.(snapshot);
    },
    resize: async () => {},
    openAccessibility: async () => {},
    async listen(h) {
      handler = h;
      return () => {
        handler = null;
      };
    },
  };
}
