// The shortcut recorder row and the unavailable-shortcut banner, shared by the settings'
// Shortcuts section and the tour's shortcut slide. See shortcutRecorder.ts for the rules.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, isNative, listen, ownWindow } from "../ipc/bridge";
import { parse } from "../records/schema";
import { BindingSchema } from "../records/settings";
import { ShortcutProblemsSchema, type ShortcutProblem } from "../records/setup";
import type { Binding } from "../shortcuts/bindings";
import { Button } from "../ui/controls";
import { Row } from "./rows";
import {
  bannerText,
  fieldText,
  finishRecording,
  isEscape,
  KeyRecorder,
  RECORDING_HINT,
  setRecording,
  sideButton,
  STILL_UNAVAILABLE,
  Superseded,
  type RecorderPhase,
} from "./shortcutRecorder";

// Only one row records at a time: starting another row ends this one.
let recordingRow: RecorderControl | null = null;

type Latest = { current: { save: (binding: Binding | null) => Promise<unknown>; onError: (message: string) => void } };

// A row's recording: its phase, the generation that outdates late answers, and whether
// recording mode was switched on for it (and so must be switched off).
class RecorderControl {
  phase: RecorderPhase = "idle";
  listening: Promise<unknown> = Promise.resolve();
  private generation = 0;
  private switchedOn = false;

  constructor(
    private readonly show: (phase: RecorderPhase) => void,
    private readonly latest: Latest,
  ) {}

  private enter(phase: RecorderPhase) {
    this.phase = phase;
    this.show(phase);
  }

  start() {
    recordingRow?.stop();
    recordingRow = this;
    const mine = ++this.generation;
    this.enter("preparing");
    this.switchedOn = isNative();
    const on = this.switchedOn ? setRecording(true, this.listening) : Promise.resolve();
    on.then(
      () => mine === this.generation && this.enter("recording"),
      (error) => {
        if (mine !== this.generation) return;
        this.switchedOn = false;
        this.enter("idle");
        if (recordingRow === this) recordingRow = null;
        if (!(error instanceof Superseded)) this.latest.current.onError(errorMessage(error));
      },
    );
  }

  stop() {
    if (this.phase === "idle") return;
    ++this.generation;
    this.enter("idle");
    if (recordingRow === this) recordingRow = null;
    if (this.switchedOn) {
      this.switchedOn = false;
      void finishRecording(this.latest.current.onError);
    }
  }

  // A recorded binding is saved; Escape (or none) cancels.
  finish(recorded: Binding | null) {
    this.stop();
    if (recorded && !isEscape(recorded))
      this.latest.current.save(recorded).catch((e) => this.latest.current.onError(errorMessage(e)));
  }
}

export function ShortcutRecorderRow({
  label,
  description,
  binding,
  defaultBinding,
  clearable,
  disabled = false,
  save,
  onError,
}: {
  label: string;
  description?: string;
  binding: Binding | null;
  defaultBinding: Binding | null;
  clearable: boolean;
  disabled?: boolean;
  save: (binding: Binding | null) => Promise<unknown>;
  onError: (message: string) => void;
}) {
  const [phase, setPhase] = useState<RecorderPhase>("idle");
  const rowRef = useRef<HTMLDivElement>(null);
  const latest = useRef({ save, onError });
  latest.current = { save, onError };
  // One controller for the row's life, so that listeners registered once reach it.
  const control = useRef<RecorderControl | null>(null);
  control.current ??= new RecorderControl(setPhase, latest);
  const c = control.current;

  // The back end's recorder reports here; only while this row records.
  useEffect(() => {
    if (!isNative()) return;
    const removers: Promise<() => void>[] = [
      listen<unknown>(
        "shortcut-recorded",
        ({ payload }) => {
          if (c.phase === "idle") return;
          try {
            c.finish(payload === null ? null : parse(BindingSchema, payload, "shortcut-recorded"));
          } catch (e) {
            c.stop();
            latest.current.onError(errorMessage(e));
          }
        },
        ownWindow(),
      ),
      listen<unknown>(
        "shortcut-recording-error",
        ({ payload }) => {
          if (c.phase === "idle") return;
          c.stop();
          latest.current.onError(typeof payload === "string" ? payload : errorMessage(payload));
        },
        ownWindow(),
      ),
    ];
    c.listening = Promise.all(removers);
    return () => removers.forEach((r) => r.then((off) => off(), () => {}));
  }, []);

  // Keys the page itself sees while recording go to the recorder and nowhere else.
  useEffect(() => {
    if (phase === "idle") return;
    const recorder = new KeyRecorder();
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (c.phase !== "recording") return;
      const outcome = recorder.event(e);
      if (outcome.kind === "binding") c.finish(outcome.binding);
      else if (outcome.kind === "cancel") c.stop();
      else if (outcome.kind === "error") latest.current.onError(outcome.message);
    };
    const onBlur = () => c.stop();
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    window.addEventListener("blur", onBlur);
    window.addEventListener("pagehide", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("pagehide", onBlur);
    };
  }, [phase]);

  // Leaving the section or closing the page ends recording; so does disabling the row.
  useEffect(() => () => c.stop(), []);
  useEffect(() => {
    if (disabled) c.stop();
  }, [disabled]);

  const button = sideButton(phase, binding, defaultBinding, clearable);
  const onSide = () => {
    if (button === "Cancel") c.stop();
    else if (button === "Clear") save(null).catch((e) => onError(errorMessage(e)));
    else if (button === "Restore default") save(defaultBinding).catch((e) => onError(errorMessage(e)));
  };
  return (
    <div
      ref={rowRef}
      class="tm-shortcut-row"
      data-shortcut-recorder
      onFocusOut={(e) => {
        const next = (e as FocusEvent).relatedTarget as Node | null;
        if (next && !rowRef.current?.contains(next)) c.stop();
      }}
    >
      <Row label={label} description={phase === "recording" ? RECORDING_HINT : description}>
        <button
          type="button"
          class="tm-kbd tm-shortcut-field"
          data-recording={phase !== "idle" ? phase : undefined}
          aria-label={`${label} shortcut`}
          disabled={disabled}
          onClick={() => (phase === "idle" ? c.start() : c.stop())}
        >
          {fieldText(phase, binding)}
        </button>
        {button ? (
          <Button size="xs" variant="outline" disabled={disabled && button !== "Cancel"} onClick={onSide}>
            {button}
          </Button>
        ) : null}
      </Row>
    </div>
  );
}

// The shortcuts that could not be registered, with a way to try again.
export function ShortcutBanner() {
  const [problems, setProblems] = useState<ShortcutProblem[]>([]);
  const [trying, setTrying] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => {
    if (!isNative()) return;
    let live = true;
    const take = (value: unknown, what: string) => {
      try {
        if (live) setProblems(parse(ShortcutProblemsSchema, value, what));
      } catch {
        console.error(`Invalid ${what}`);
      }
    };
    invoke("shortcut_problems").then((v) => take(v, "shortcut_problems"), () => {});
    const off = listen<unknown>("shortcut-problems-changed", ({ payload }) => take(payload, "shortcut-problems-changed"));
    return () => {
      live = false;
      off.then((remove) => remove(), () => {});
    };
  }, []);
  const text = bannerText(problems);
  if (!text) return null;
  const retry = async () => {
    setTrying(true);
    setNote(null);
    try {
      const left = parse(ShortcutProblemsSchema, await invoke("retry_shortcuts"), "retry_shortcuts");
      setProblems(left);
      if (left.length) setNote(STILL_UNAVAILABLE);
    } catch (e) {
      setNote(errorMessage(e));
    } finally {
      setTrying(false);
    }
  };
  const openSettings = () => invoke("open_hotkey_settings").catch((e) => setNote(errorMessage(e)));
  return (
    <div role="alert" class="tm-shortcut-banner">
      <strong>{text.title}</strong>
      <span>{text.help}</span>
      <div class="tm-shortcut-banner-actions">
        {problems[0].help ? (
          <Button size="sm" variant="outline" onClick={() => void openSettings()}>
            Open keyboard settings
          </Button>
        ) : null}
        <Button size="sm" variant="outline" disabled={trying} onClick={() => void retry()}>
          {trying ? "Trying…" : "Try again"}
        </Button>
      </div>
      {note ? <p class="tm-setting-error">{note}</p> : null}
    </div>
  );
}
