// The shortcut recorder's rules, apart from the page: turning key events into a binding,
// the button at the row's end, the texts of the unavailable-shortcut banner, and the one
// queue through which the page switches recording mode on and off.
//
// While the back end records (the desktop shell takes the window's key events before the
// page sees them), bindings arrive as "shortcut-recorded"; in a plain browser, or when the
// back end lets a key through, the page records it itself with KeyRecorder.
import { errorMessage, invoke } from "../ipc/bridge";
import type { ShortcutProblem } from "../records/setup";
import { bindingLabel, KEY_TABLE, modifierOfKey, pressedModifiers, type Binding, type KeyRow } from "../shortcuts/bindings";

export const RECORDING_HINT =
  "Press any key or combination. Release modifier-only combinations to save. Escape only cancels.";
export const UNIDENTIFIED_KEY = "This key could not be identified. Try another key or press Escape to cancel.";
export const FINISH_FAILED = "Could not finish shortcut recording";
const ESCAPE_KEY_CODE = 53;

export type RecorderPhase = "idle" | "preparing" | "recording";

// What the field shows.
export function fieldText(phase: RecorderPhase, binding: Binding | null): string {
  if (phase === "preparing") return "Preparing…";
  if (phase === "recording") return "Press shortcut…";
  return binding ? bindingLabel(binding) : "Record Shortcut";
}

export const sameBinding = (a: Binding | null, b: Binding | null) =>
  a === b || (!!a && !!b && a.key_code === b.key_code && a.modifiers === b.modifiers);

// The small button at the row's end, or none.
export function sideButton(
  phase: RecorderPhase,
  binding: Binding | null,
  defaultBinding: Binding | null,
  clearable: boolean,
): "Cancel" | "Clear" | "Restore default" | null {
  if (phase !== "idle") return "Cancel";
  if (clearable) return binding ? "Clear" : null;
  return sameBinding(binding, defaultBinding) ? null : "Restore default";
}

// A recorded Escape cancels instead of saving.
export const isEscape = (binding: Binding) =>
  binding.key_code === ESCAPE_KEY_CODE || ["escape", "esc"].includes(binding.key_label.toLowerCase());

// The key event fields the recorder reads (KeyboardEvent has them all).
export interface RecordedKey {
  type: string; // "keydown" or "keyup"
  key: string;
  code: string;
  repeat: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  getModifierState?(key: string): boolean;
}

export type KeyOutcome =
  | { kind: "none" }
  | { kind: "binding"; binding: Binding }
  | { kind: "cancel" }
  | { kind: "error"; message: string };

// The key table's row for a key: by its physical code, else by its label.
function rowOf(e: RecordedKey): KeyRow | undefined {
  return (
    KEY_TABLE.find((row) => row.code === e.code) ??
    KEY_TABLE.find((row) => row.key_label.toLowerCase() === e.key.toLowerCase())
  );
}

// Key events in, at most one binding out. A non-modifier key is recorded at its press with
// the modifiers held then (Print Screen also at its release, which is all some systems
// deliver). Modifier keys alone form a chord from the first one pressed until a key goes
// up; it is named after that first key, whose own bit is left out.
export class KeyRecorder {
  private chord: { key: KeyRow; modifiers: number } | null = null;

  event(e: RecordedKey): KeyOutcome {
    if (e.repeat) return { kind: "none" };
    if (e.key === "Escape" || e.code === "Escape") return e.type === "keydown" ? { kind: "cancel" } : { kind: "none" };
    const row = rowOf(e);
    const modifierBit = row ? modifierOfKey(row.key_code) : 0;
    if (e.type === "keyup") {
      if (this.chord) {
        const { key, modifiers } = this.chord;
        this.chord = null;
        return this.binding(key, (modifiers | pressedModifiers(e)) & ~modifierOfKey(key.key_code));
      }
      if (row?.code === "PrintScreen") return this.binding(row, pressedModifiers(e));
      return { kind: "none" };
    }
    if (e.type !== "keydown") return { kind: "none" };
    if (!row) return { kind: "error", message: UNIDENTIFIED_KEY };
    if (modifierBit) {
      const held = pressedModifiers(e) | modifierBit;
      if (this.chord) this.chord.modifiers |= held;
      else this.chord = { key: row, modifiers: held };
      return { kind: "none" };
    }
    this.chord = null;
    return this.binding(row, pressedModifiers(e));
  }

  private binding(row: KeyRow, modifiers: number): KeyOutcome {
    return { kind: "binding", binding: { key_code: row.key_code, modifiers, key_label: row.key_label } };
  }
}

// ---- recording mode, one call at a time ----------------------------------------------

export class Superseded extends Error {}

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

// set_shortcut_recording calls leave strictly in the order asked. A call that switches
// recording on first waits for `listening` (the page's event listeners) and is dropped,
// with Superseded, when another call was asked for meanwhile.
export function createRecordingQueue(send: Invoke = (c, a) => invoke(c, a)) {
  let chain: Promise<unknown> = Promise.resolve();
  let asked = 0;
  return (active: boolean, listening: Promise<unknown> = Promise.resolve()): Promise<void> => {
    const ticket = ++asked;
    const run = async () => {
      if (active) {
        await listening;
        if (ticket !== asked) throw new Superseded();
      }
      await send("set_shortcut_recording", { active });
    };
    const call = chain.then(run, run);
    chain = call.catch(() => {});
    return call;
  };
}

export const setRecording = createRecordingQueue();

// Ends recording mode; a failure is written to the console and handed to `report`.
export function finishRecording(report: (message: string) => void, queue = setRecording): Promise<void> {
  return queue(false).catch((error) => {
    console.error(FINISH_FAILED, error);
    report(errorMessage(error));
  });
}

// ---- unavailable shortcuts ----------------------------------------------------------------

export const DEFAULT_PROBLEM_HELP = "Another app is using it. Try again after closing that app, or choose a different shortcut below.";
export const STILL_UNAVAILABLE = "Still unavailable. Free the key, then try again.";

// The banner's headline and help text; none without problems.
export function bannerText(problems: readonly ShortcutProblem[]): { title: string; help: string } | null {
  if (problems.length === 0) return null;
  const labels = problems.map((p) => bindingLabel(p.binding));
  const title = labels.length === 1 ? `${labels[0]} is unavailable` : `${labels.join(", ")} are unavailable`;
  return { title, help: problems[0].help ?? DEFAULT_PROBLEM_HELP };
}
