// The recorder's key rules, its row button, the banner's texts and the order in which
// recording mode is switched.
import { describe, expect, it } from "vitest";
import { bindingLabel, COMMAND_MODIFIER, CONTROL_MODIFIER, FN_MODIFIER, OPTION_MODIFIER, SHIFT_MODIFIER } from "../shortcuts/bindings";
import {
  bannerText,
  createRecordingQueue,
  DEFAULT_PROBLEM_HELP,
  KeyRecorder,
  sideButton,
  Superseded,
  UNIDENTIFIED_KEY,
  type KeyOutcome,
  type RecordedKey,
} from "./shortcutRecorder";

type Held = Partial<Pick<RecordedKey, "ctrlKey" | "altKey" | "shiftKey" | "metaKey">> & { fn?: boolean };
const key = (type: "keydown" | "keyup", code: string, k: string, held: Held = {}, repeat = false): RecordedKey => ({
  type,
  code,
  key: k,
  repeat,
  ctrlKey: !!held.ctrlKey,
  altKey: !!held.altKey,
  shiftKey: !!held.shiftKey,
  metaKey: !!held.metaKey,
  getModifierState: (m) => m === "Fn" && !!held.fn,
});
const play = (events: RecordedKey[]): KeyOutcome[] => {
  const recorder = new KeyRecorder();
  return events.map((e) => recorder.event(e)).filter((o) => o.kind !== "none");
};
const bound = (key_code: number, modifiers: number, key_label: string): KeyOutcome[] => [
  { kind: "binding", binding: { key_code, modifiers, key_label } },
];

describe("KeyRecorder", () => {
  it.each<[string, RecordedKey[], KeyOutcome[]]>([
    [
      "Alt+Super+V records V with both bits at its press",
      [key("keydown", "AltLeft", "Alt", { altKey: true }), key("keydown", "MetaLeft", "Meta", { altKey: true, metaKey: true }), key("keydown", "KeyV", "v", { altKey: true, metaKey: true })],
      bound(9, OPTION_MODIFIER | COMMAND_MODIFIER, "V"),
    ],
    [
      "Fn then Control, released: Fn with the Control bit",
      [key("keydown", "Fn", "Fn", { fn: true }), key("keydown", "ControlLeft", "Control", { fn: true, ctrlKey: true }), key("keyup", "ControlLeft", "Control", { fn: true })],
      bound(63, CONTROL_MODIFIER, "Fn"),
    ],
    [
      "Control then Shift, released: Control with the Shift bit",
      [key("keydown", "ControlLeft", "Control", { ctrlKey: true }), key("keydown", "ShiftLeft", "Shift", { ctrlKey: true, shiftKey: true }), key("keyup", "ShiftLeft", "Shift", { ctrlKey: true })],
      bound(59, SHIFT_MODIFIER, "Control"),
    ],
    ["Escape cancels", [key("keydown", "Escape", "Escape")], [{ kind: "cancel" }]],
    ["a repeat records nothing", [key("keydown", "KeyA", "a", {}, true)], []],
    ["an unknown key asks for another", [key("keydown", "MediaPlayPause", "MediaPlayPause")], [{ kind: "error", message: UNIDENTIFIED_KEY }]],
    ["Print Screen delivered only at its release", [key("keyup", "PrintScreen", "PrintScreen", { shiftKey: true })], bound(1000, SHIFT_MODIFIER, "Print Screen")],
    ["a key known by its label only", [key("keydown", "", "F5")], bound(96, 0, "F5")],
  ])("%s", (_, events, expected) => {
    expect(play(events)).toEqual(expected);
  });
  it("ignores the Fn bit of a modifier chord's own key", () => {
    expect(play([key("keydown", "Fn", "Fn", { fn: true }), key("keyup", "Fn", "Fn")])).toEqual(bound(63, 0, "Fn"));
    expect(FN_MODIFIER).toBe(131072);
  });
});

describe("row button", () => {
  const v = { key_code: 9, modifiers: 2304, key_label: "V" };
  const sameChordOtherLabel = { key_code: 9, modifiers: 2304, key_label: "v" };
  it.each([
    ["recording", "recording", v, null, true, "Cancel"],
    ["preparing", "preparing", null, null, false, "Cancel"],
    ["a clearable row with a binding", "idle", v, null, true, "Clear"],
    ["a clearable row without one", "idle", null, v, true, null],
    ["a fixed row at its default (label ignored)", "idle", sameChordOtherLabel, v, false, null],
    ["a fixed row changed", "idle", { ...v, modifiers: 256 }, v, false, "Restore default"],
  ] as const)("%s", (_, phase, binding, fallback, clearable, expected) => {
    expect(sideButton(phase, binding, fallback, clearable)).toBe(expected);
  });
});

describe("banner", () => {
  const problem = (key_label: string, help: string | null = null) => ({
    action: "capture_region",
    binding: { key_code: 21, modifiers: CONTROL_MODIFIER | SHIFT_MODIFIER, key_label },
    message: "taken",
    help,
  });
  it("names one or several shortcuts and takes the first help text", () => {
    expect(bannerText([])).toBeNull();
    const four = bindingLabel(problem("4").binding);
    const five = bindingLabel(problem("5").binding);
    expect(bannerText([problem("4")])).toEqual({ title: `${four} is unavailable`, help: DEFAULT_PROBLEM_HELP });
    expect(bannerText([problem("4", "Free it in Keyboard settings."), problem("5")])).toEqual({
      title: `${four}, ${five} are unavailable`,
      help: "Free it in Keyboard settings.",
    });
  });
});

describe("recording queue", () => {
  it("sends calls in order and drops a start asked before a later call", async () => {
    const sent: boolean[] = [];
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const queue = createRecordingQueue(async (_, args) => {
      sent.push(args.active as boolean);
    });
    const first = queue(true, slow);
    const second = queue(false);
    release();
    await expect(first).rejects.toBeInstanceOf(Superseded);
    await second;
    const third = queue(true);
    await third;
    expect(sent).toEqual([false, true]);
  });
});
