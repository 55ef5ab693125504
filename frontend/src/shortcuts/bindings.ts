// Global-shortcut bindings as the back end stores them: a macOS virtual key code, a
// modifier mask and the key's label. The key table maps the web keyboard event's code
// to those key codes (the back end's own table, core/shortcuts, has the same rows);
// this module labels bindings, matches key presses against them and gives each
// platform's default shortcuts.
import { CONVENTIONS, currentPlatform, type Binding, type Platform } from "../platform/conventions";
import { shortcutLabel } from "./keyboard";

export type { Binding };

export const COMMAND_MODIFIER = 256;
export const SHIFT_MODIFIER = 512;
export const OPTION_MODIFIER = 2048;
export const CONTROL_MODIFIER = 4096;
export const FN_MODIFIER = 131072; // 1 << 17

export const FN_KEY_CODE = 63;

export interface KeyRow {
  code: string; // KeyboardEvent.code
  key_code: number; // macOS virtual key code (1000-1002: keys Macs lack)
  key_label: string;
  platforms?: readonly Platform[]; // only on these platforms; all when absent
}

const NOT_MAC: readonly Platform[] = ["windows", "linux"];

// [code, key code, label]
const ROWS: [string, number, string][] = [
  ["KeyA", 0, "A"],
  ["KeyS", 1, "S"],
  ["KeyD", 2, "D"],
  ["KeyF", 3, "F"],
  ["KeyH", 4, "H"],
  ["KeyG", 5, "G"],
  ["KeyZ", 6, "Z"],
  ["KeyX", 7, "X"],
  ["KeyC", 8, "C"],
  ["KeyV", 9, "V"],
  ["IntlBackslash", 10, "§"],
  ["KeyB", 11, "B"],
  ["KeyQ", 12, "Q"],
  ["KeyW", 13, "W"],
  ["KeyE", 14, "E"],
  ["KeyR", 15, "R"],
  ["KeyY", 16, "Y"],
  ["KeyT", 17, "T"],
  ["Digit1", 18, "1"],
  ["Digit2", 19, "2"],
  ["Digit3", 20, "3"],
  ["Digit4", 21, "4"],
  ["Digit6", 22, "6"],
  ["Digit5", 23, "5"],
  ["Equal", 24, "="],
  ["Digit9", 25, "9"],
  ["Digit7", 26, "7"],
  ["Minus", 27, "-"],
  ["Digit8", 28, "8"],
  ["Digit0", 29, "0"],
  ["BracketRight", 30, "]"],
  ["KeyO", 31, "O"],
  ["KeyU", 32, "U"],
  ["BracketLeft", 33, "["],
  ["KeyI", 34, "I"],
  ["KeyP", 35, "P"],
  ["Enter", 36, "Enter"],
  ["KeyL", 37, "L"],
  ["KeyJ", 38, "J"],
  ["Quote", 39, "'"],
  ["KeyK", 40, "K"],
  ["Semicolon", 41, ";"],
  ["Backslash", 42, "\\"],
  ["Comma", 43, ","],
  ["Slash", 44, "/"],
  ["KeyN", 45, "N"],
  ["KeyM", 46, "M"],
  ["Period", 47, "."],
  ["Tab", 48, "Tab"],
  ["Space", 49, "Space"],
  ["Backquote", 50, "`"],
  ["Backspace", 51, "Backspace"],
  ["MetaRight", 54, "Right Command"],
  ["MetaLeft", 55, "Command"],
  ["ShiftLeft", 56, "Shift"],
  ["CapsLock", 57, "Caps Lock"],
  ["AltLeft", 58, "Option"],
  ["ControlLeft", 59, "Control"],
  ["ShiftRight", 60, "Right Shift"],
  ["AltRight", 61, "Right Option"],
  ["ControlRight", 62, "Right Control"],
  ["Fn", 63, "Fn"],
  ["F17", 64, "F17"],
  ["NumpadDecimal", 65, "Num ."],
  ["NumpadMultiply", 67, "Num *"],
  ["NumpadAdd", 69, "Num +"],
  ["NumLock", 71, "Clear"],
  ["NumpadDivide", 75, "Num /"],
  ["NumpadEnter", 76, "Num Enter"],
  ["NumpadSubtract", 78, "Num -"],
  ["F18", 79, "F18"],
  ["F19", 80, "F19"],
  ["NumpadEqual", 81, "Num ="],
  ["Numpad0", 82, "Num 0"],
  ["Numpad1", 83, "Num 1"],
  ["Numpad2", 84, "Num 2"],
  ["Numpad3", 85, "Num 3"],
  ["Numpad4", 86, "Num 4"],
  ["Numpad5", 87, "Num 5"],
  ["Numpad6", 88, "Num 6"],
  ["Numpad7", 89, "Num 7"],
  ["F20", 90, "F20"],
  ["Numpad8", 91, "Num 8"],
  ["Numpad9", 92, "Num 9"],
  ["IntlYen", 93, "¥"],
  ["IntlRo", 94, "_"],
  ["NumpadComma", 95, "Num ,"],
  ["F5", 96, "F5"],
  ["F6", 97, "F6"],
  ["F7", 98, "F7"],
  ["F3", 99, "F3"],
  ["F8", 100, "F8"],
  ["F9", 101, "F9"],
  ["Lang2", 102, "英数"],
  ["F11", 103, "F11"],
  ["Lang1", 104, "かな"],
  ["F13", 105, "F13"],
  ["F16", 106, "F16"],
  ["F14", 107, "F14"],
  ["F10", 109, "F10"],
  ["F12", 111, "F12"],
  ["F15", 113, "F15"],
  ["Insert", 114, "Insert"],
  ["Home", 115, "Home"],
  ["PageUp", 116, "Page Up"],
  ["Delete", 117, "Delete"],
  ["F4", 118, "F4"],
  ["End", 119, "End"],
  ["F2", 120, "F2"],
  ["PageDown", 121, "Page Down"],
  ["F1", 122, "F1"],
  ["ArrowLeft", 123, "Left"],
  ["ArrowRight", 124, "Right"],
  ["ArrowDown", 125, "Down"],
  ["ArrowUp", 126, "Up"],
  ["PrintScreen", 1000, "Print Screen"],
  ["ScrollLock", 1001, "Scroll Lock"],
  ["Pause", 1002, "Pause"],
];

export const KEY_TABLE: readonly KeyRow[] = ROWS.map(([code, key_code, key_label]) =>
  key_code >= 1000 ? { code, key_code, key_label, platforms: NOT_MAC } : { code, key_code, key_label },
);

// The keys a user may bind on this platform.
export function availableKeys(platform: Platform = currentPlatform()): KeyRow[] {
  return KEY_TABLE.filter((row) => !row.platforms || row.platforms.includes(platform));
}

// A modifier key pressed alone reports its own bit; this is that bit (0 for other keys).
export function modifierOfKey(keyCode: number): number {
  switch (keyCode) {
    case 54:
    case 55:
      return COMMAND_MODIFIER;
    case 56:
    case 60:
      return SHIFT_MODIFIER;
    case 58:
    case 61:
      return OPTION_MODIFIER;
    case 59:
    case 62:
      return CONTROL_MODIFIER;
    case FN_KEY_CODE:
      return FN_MODIFIER;
    default:
      return 0;
  }
}

// "⌥⌘V" on macOS, "Alt+Super+V" on Linux; "None" for a shortcut that is off.
export function bindingLabel(binding: Binding | null, platform: Platform = currentPlatform()): string {
  if (!binding) return "None";
  const m = binding.modifiers;
  return shortcutLabel(
    {
      control: (m & CONTROL_MODIFIER) !== 0,
      alt: (m & OPTION_MODIFIER) !== 0,
      shift: (m & SHIFT_MODIFIER) !== 0,
      meta: (m & COMMAND_MODIFIER) !== 0,
      fn: (m & FN_MODIFIER) !== 0,
    },
    binding.key_label,
    platform,
  );
}

function rowOf(event: { code: string; key: string }): KeyRow | undefined {
  const byCode = KEY_TABLE.find((row) => row.code === event.code);
  if (byCode) return byCode;
  const key = event.key.toLowerCase();
  return KEY_TABLE.find((row) => row.key_label.toLowerCase() === key);
}

// Whether a key press is the binding's chord. The binding's own key bit is folded in
// (with "or", as the back end compares chords), so Control pressed alone matches
// (59, 0) and Fn alone matches (63, 0).
export function matchesBinding(event: ModifierEvent & { code: string }, binding: Binding | null): boolean {
  if (!binding) return false;
  const row = rowOf(event);
  if (!row || row.key_code !== binding.key_code) return false;
  return pressedModifiers(event) === (binding.modifiers | modifierOfKey(binding.key_code));
}

// The key event fields that tell which modifiers are held (KeyboardEvent has them all).
export interface ModifierEvent {
  key: string;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  getModifierState?(key: string): boolean;
}

// The modifier bits of the keys held during a key event.
export function pressedModifiers(event: ModifierEvent): number {
  let pressed = 0;
  if (event.metaKey) pressed |= COMMAND_MODIFIER;
  if (event.shiftKey) pressed |= SHIFT_MODIFIER;
  if (event.altKey) pressed |= OPTION_MODIFIER;
  if (event.ctrlKey) pressed |= CONTROL_MODIFIER;
  if (event.getModifierState?.("Fn") || event.key === "Fn") pressed |= FN_MODIFIER;
  return pressed;
}

// ---- default shortcuts --------------------------------------------------------------

export const SHORTCUT_SETTINGS = [
  "voice_capture_hot_key",
  "dictation_hot_key",
  "command_mode_hot_key",
  "clipboard_history_hot_key",
  "voice_rectangle_hot_key",
  "capture_region_hot_key",
  "capture_window_hot_key",
  "stop_video_hot_key",
  "capture_full_screen_hot_key",
  "capture_text_hot_key",
  "pick_color_hot_key",
  "open_library_hot_key",
  "open_editor_hot_key",
  "open_settings_hot_key",
] as const;
export type ShortcutSetting = (typeof SHORTCUT_SETTINGS)[number];

const bind = (key_code: number, modifiers: number, key_label: string): Binding => ({ key_code, modifiers, key_label });

// Each shortcut's default on a platform; null: off unless the user binds it.
export function defaultShortcuts(platform: Platform): Record<ShortcutSetting, Binding | null> {
  const conventions = CONVENTIONS[platform].defaultShortcuts;
  const mac = platform === "macos";
  const out = {} as Record<ShortcutSetting, Binding | null>;
  for (const name of SHORTCUT_SETTINGS) out[name] = conventions[name] ?? null;
  out.voice_capture_hot_key = mac ? bind(FN_KEY_CODE, 0, "Fn") : bind(49, CONTROL_MODIFIER | OPTION_MODIFIER, "Space");
  out.dictation_hot_key = mac ? bind(FN_KEY_CODE, CONTROL_MODIFIER, "Fn") : null;
  out.command_mode_hot_key = mac ? bind(FN_KEY_CODE, SHIFT_MODIFIER, "Fn") : null;
  out.clipboard_history_hot_key = conventions.clipboard_history_hot_key ?? bind(9, OPTION_MODIFIER | COMMAND_MODIFIER, "V");
  return out;
}

// Computed once per page from the current platform.
export const DEFAULT_SHORTCUTS = defaultShortcuts(currentPlatform());

// The settings' binding for a shortcut, or its default when there are no settings yet.
export function bindingOf(
  settings: Partial<Record<ShortcutSetting, Binding | null>> | null | undefined,
  key: ShortcutSetting,
  defaults: Record<ShortcutSetting, Binding | null> = DEFAULT_SHORTCUTS,
): Binding | null {
  if (!settings) return defaults[key];
  return settings[key] ?? null;
}
