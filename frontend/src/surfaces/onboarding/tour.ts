// The tour's rules outside the components: the slides, stepping, suggested shortcuts
// and the readiness lines of the voice and last slides.
import { platformConventions, type Platform } from "../../platform/conventions";
import { bindingLabel, type Binding } from "../../shortcuts/bindings";
import type { Settings } from "../../records/settings";
import { isGiven, type SetupPermissions, type SpeechStatus } from "../../records/setup";

export interface Slide {
  id: "welcome" | "demo" | "permissions" | "shortcuts" | "speech" | "screenshots" | "ready";
  heading: string;
  title: string;
  description: string;
}

export function slides(platform?: Platform): Slide[] {
  const device = platformConventions(platform).deviceName;
  return [
    { id: "welcome", heading: "Welcome", title: "Welcome to Quorbit", description: "The screenshot tool you can talk to." },
    {
      id: "demo",
      heading: "How it works",
      title: "Capture it. Make your point.",
      description: "Hold one key, point at anything on screen, and say what you want. In the editor, say the edit.",
    },
    {
      id: "permissions",
      heading: "Permissions",
      title: "Allow a few things.",
      description: "Quorbit only looks at your screen or listens when you ask it to.",
    },
    {
      id: "shortcuts",
      heading: "Shortcuts",
      title: "Pick your capture keys.",
      description: "None are set at first, so Quorbit never takes keys you already use. Set the ones you want, or use the suggestions.",
    },
    {
      id: "speech",
      heading: "Voice",
      title: "Set up your voice.",
      description: `Choose a shortcut, a microphone and a speech model. Speech stays on your ${device}.`,
    },
    {
      id: "screenshots",
      heading: "Your screenshots",
      title: "Bring your screenshots along.",
      description: "Quorbit keeps captures in its library. Import the screenshots your system already saved, if you like.",
    },
    { id: "ready", heading: "All set", title: "Make your first capture.", description: "Try it now, anywhere on your screen." },
  ];
}

export const clampStep = (step: number, count: number) => Math.max(0, Math.min(count - 1, step));

// Whether an arrow key may move the tour: no modifier, no repeat, and focus outside
// text fields, lists, dialogs and shortcut recorders.
export function arrowMoves(event: KeyboardEvent): boolean {
  if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return false;
  if (event.repeat || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return false;
  const target = event.target as HTMLElement | null;
  if (!target?.closest) return true;
  return !target.closest(
    'input, textarea, select, [role="slider"], [role="combobox"], [role="tablist"], [role="dialog"], [contenteditable="true"], [data-shortcut-recorder]',
  );
}

export type CaptureSetting =
  | "capture_region_hot_key"
  | "capture_window_hot_key"
  | "capture_full_screen_hot_key"
  | "capture_text_hot_key"
  | "pick_color_hot_key";

// Control+Shift with a digit: region 4, window 5, screen 3, text 2, colour 1.
export const SUGGESTIONS: [CaptureSetting, Binding][] = [
  ["capture_region_hot_key", { key_code: 21, modifiers: 4608, key_label: "4" }],
  ["capture_window_hot_key", { key_code: 23, modifiers: 4608, key_label: "5" }],
  ["capture_full_screen_hot_key", { key_code: 20, modifiers: 4608, key_label: "3" }],
  ["capture_text_hot_key", { key_code: 19, modifiers: 4608, key_label: "2" }],
  ["pick_color_hot_key", { key_code: 18, modifiers: 4608, key_label: "1" }],
];

const SHORTCUT_KEYS = (settings: Settings) =>
  (Object.keys(settings) as (keyof Settings)[]).filter((k) => String(k).endsWith("_hot_key"));

// The suggestions on offer: for an empty setting, when no shortcut already holds the chord.
export function offeredSuggestions(settings: Settings): [CaptureSetting, Binding][] {
  const taken = SHORTCUT_KEYS(settings)
    .map((k) => settings[k] as Binding | null)
    .filter((b): b is Binding => !!b);
  return SUGGESTIONS.filter(
    ([key, s]) => settings[key] === null && !taken.some((b) => b.key_code === s.key_code && b.modifiers === s.modifiers),
  );
}
export const suggestionText = (binding: Binding) => ` Suggested: ${bindingLabel(binding)}`;

export interface Readiness {
  permissions: SetupPermissions | null;
  speech: SpeechStatus | null;
  error: string | null;
}

export const speechReady = (s: SpeechStatus | null) =>
  !!s &&
  s.ready &&
  s.installed === true &&
  !s.downloading &&
  !s.error &&
  s.backend_available !== false &&
  (s.runtime_state === "ready" || s.runtime_state === "transcribing");

export function voiceReady(r: Readiness): boolean {
  const p = r.permissions;
  return !r.error && !!p && isGiven(p.screen) && isGiven(p.keyboard_shortcuts) && p.microphone === "granted" && speechReady(r.speech);
}

// The voice slide's readiness line.
export function voiceLine(r: Readiness): string {
  if (r.error) return "Voice status unavailable. We’ll keep checking.";
  if (!r.permissions || !r.speech) return "Checking voice setup…";
  const missing: string[] = [];
  if (!isGiven(r.permissions.screen)) missing.push("Screen Recording");
  if (r.permissions.microphone !== "granted") missing.push("Microphone");
  if (!isGiven(r.permissions.keyboard_shortcuts)) missing.push("Keyboard access");
  if (missing.length) return `Allow ${missing.join(", ")} to try voice.`;
  const s = r.speech;
  if (s.backend_available === false) return "Speech runtime unavailable. Reinstall Quorbit to try voice.";
  if (s.error) return "Speech model needs attention. Review its status and retry.";
  if (speechReady(s)) return "Voice is ready. You’ll try it on the last slide.";
  if (!s.installed && !s.downloading) return "Download a speech model to try voice.";
  return "Your speech model is getting ready. You can continue the tour.";
}

// The last slide's status line.
export function readyLine(r: Readiness): string {
  if (r.error) return "Setup status is unavailable. You can still finish and capture from the Quorbit menu.";
  if (!r.permissions) return "Checking your setup…";
  const p = r.permissions;
  const all = ["screen", "accessibility", "event_posting", "keyboard_shortcuts"].every((k) => isGiven(p[k as keyof SetupPermissions]));
  if (all && voiceReady(r)) return "Everything’s ready.";
  if (voiceReady(r)) return "Voice capture is ready. The rest can wait.";
  if (isGiven(p.screen)) return "Manual captures are ready. Voice and AI edits are optional.";
  return "Enable screen access to try a capture. Voice and AI edits are optional.";
}
