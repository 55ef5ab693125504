// The shortcut recorder row's and the unavailable-shortcut banner's state outside the
// components: a row's recording (its phase, the generation that outdates late answers,
// and whether recording mode was switched on for it), the banner's problems and its
// retry. Back-end events reach them through `applyEvent`. See shortcutRecorder.ts for
// the rules.
import { errorMessage, invoke, isNative, listen, ownWindow } from "../ipc/bridge";
import { parse } from "../records/schema";
import { BindingSchema } from "../records/settings";
import { ShortcutProblemsSchema, type ShortcutProblem } from "../records/setup";
import type { Binding } from "../shortcuts/bindings";
import { stateStore, withActions } from "../surfaces/stores";
import { finishRecording, isEscape, setRecording, STILL_UNAVAILABLE, Superseded, type RecorderPhase } from "./shortcutRecorder";

export interface ShortcutBridge {
  native: boolean;
  // Recording mode, switched in the order asked (see createRecordingQueue).
  setRecording(active: boolean, listening: Promise<unknown>): Promise<void>;
  finishRecording(report: (message: string) => void): Promise<void>;
  // Events of this window ("shortcut-recorded", "shortcut-recording-error") or of any
  // ("shortcut-problems-changed"); each answers its remover.
  on(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  problems(): Promise<unknown>;
  retry(): Promise<unknown>;
  openSettings(): Promise<unknown>;
}

const OWN_WINDOW_EVENTS = new Set(["shortcut-recorded", "shortcut-recording-error"]);

export function createShortcutBridge(): ShortcutBridge {
  return {
    native: isNative(),
    setRecording: (active, listening) => setRecording(active, listening),
    finishRecording: (report) => finishRecording(report),
    on: (event, handler) => listen<unknown>(event, ({ payload }) => handler(payload), OWN_WINDOW_EVENTS.has(event) ? ownWindow() : undefined),
    problems: () => invoke("shortcut_problems"),
    retry: () => invoke("retry_shortcuts"),
    openSettings: () => invoke("open_hotkey_settings"),
  };
}

// What the row's recording reports to: its saving and its error line (the latest props).
export interface RecorderHandlers {
  save: (binding: Binding | null) => Promise<unknown>;
  onError: (message: string) => void;
}

// Only one row records at a time: starting another row ends this one.
let recordingRow: { stop(): void } | null = null;

export function createRecorderStore(bridge: ShortcutBridge) {
  const store = stateStore<{ phase: RecorderPhase }>({ phase: "idle" });
  let handlers: RecorderHandlers = { save: async () => null, onError: () => {} };
  let listening: Promise<unknown> = Promise.resolve();
  let generation = 0;
  let switchedOn = false;

  const enter = (phase: RecorderPhase) => store.set({ phase });

  function record() {
    recordingRow?.stop();
    recordingRow = self;
    const mine = ++generation;
    enter("preparing");
    switchedOn = bridge.native;
    const on = switchedOn ? bridge.setRecording(true, listening) : Promise.resolve();
    on.then(
      () => mine === generation && enter("recording"),
      (error) => {
        if (mine !== generation) return;
        switchedOn = false;
        enter("idle");
        if (recordingRow === self) recordingRow = null;
        if (!(error instanceof Superseded)) handlers.onError(errorMessage(error));
      },
    );
  }

  function stop() {
    if (store.state.phase === "idle") return;
    ++generation;
    enter("idle");
    if (recordingRow === self) recordingRow = null;
    if (switchedOn) {
      switchedOn = false;
      void bridge.finishRecording(handlers.onError);
    }
  }

  // A recorded binding is saved; Escape (or none) cancels.
  function finish(recorded: Binding | null) {
    stop();
    if (recorded && !isEscape(recorded)) handlers.save(recorded).catch((e) => handlers.onError(errorMessage(e)));
  }

  const self = withActions(store, {
    record,
    stop,
    finish,
    report: (message: string) => handlers.onError(message),
    setHandlers(next: RecorderHandlers) {
      handlers = next;
    },
    // The back end's recorder reports to the row while it is shown; recording mode waits
    // for these listeners before it is switched on.
    start(): () => void {
      if (!bridge.native) return () => stop();
      const removers = [...OWN_WINDOW_EVENTS].map((name) => bridge.on(name, (payload) => applyRecorderEvent(self, name, payload)));
      listening = Promise.all(removers);
      return () => {
        removers.forEach((r) => r.then((off) => off(), () => {}));
        stop();
      };
    },
  });
  return self;
}

export type RecorderStore = ReturnType<typeof createRecorderStore>;

// Reaches the row only while it records.
export function applyRecorderEvent(store: RecorderStore, name: string, payload: unknown): void {
  if (store.state.phase === "idle") return;
  if (name === "shortcut-recorded") {
    try {
      store.finish(payload === null ? null : parse(BindingSchema, payload, "shortcut-recorded"));
    } catch (e) {
      store.stop();
      store.report(errorMessage(e));
    }
  } else if (name === "shortcut-recording-error") {
    store.stop();
    store.report(typeof payload === "string" ? payload : errorMessage(payload));
  }
}

export interface BannerState {
  problems: ShortcutProblem[];
  trying: boolean;
  note: string | null;
}

export function createBannerStore(bridge: ShortcutBridge) {
  const store = stateStore<BannerState>({ problems: [], trying: false, note: null });
  let live = false;

  const take = (value: unknown, what: string) => {
    try {
      if (live) store.set({ problems: parse(ShortcutProblemsSchema, value, what) });
    } catch {
      console.error(`Invalid ${what}`);
    }
  };

  async function retry() {
    store.set({ trying: true, note: null });
    try {
      const left = parse(ShortcutProblemsSchema, await bridge.retry(), "retry_shortcuts");
      store.set({ problems: left, note: left.length ? STILL_UNAVAILABLE : null });
    } catch (e) {
      store.set({ note: errorMessage(e) });
    } finally {
      store.set({ trying: false });
    }
  }

  const self = withActions(store, {
    retry,
    openSettings: () => bridge.openSettings().catch((e) => store.set({ note: errorMessage(e) })),
    received: (payload: unknown) => take(payload, "shortcut-problems-changed"),
    start(): () => void {
      if (!bridge.native) return () => {};
      live = true;
      bridge.problems().then((v) => take(v, "shortcut_problems"), () => {});
      const off = bridge.on("shortcut-problems-changed", (payload) => applyBannerEvent(self, "shortcut-problems-changed", payload));
      return () => {
        live = false;
        off.then((remove) => remove(), () => {});
      };
    },
  });
  return self;
}

export type BannerStore = ReturnType<typeof createBannerStore>;

export function applyBannerEvent(store: BannerStore, name: string, payload: unknown): void {
  if (name === "shortcut-problems-changed") store.received(payload);
}
