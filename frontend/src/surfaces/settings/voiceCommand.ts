// "Try a Command" and the command reference: the test result the back end sends and how
// the page words it, the phrase actions' labels and the reference table.
import { VoiceCommandClassificationSchema, VOICE_COMMAND_TARGETS, type VoiceCommandClassification } from "../../records/records";
import type { PhraseAction } from "../../records/settings";

type Target = (typeof VOICE_COMMAND_TARGETS)[number];
export { VoiceCommandClassificationSchema as VoiceCommandTestSchema };
export type VoiceCommandTest = VoiceCommandClassification;

// The phrase editor's actions, in the order the choice lists them.
export const ACTION_LABELS: [PhraseAction, string][] = [
  ["bookmark", "Bookmark page"],
  ["region", "Screenshot selected area"],
  ["screen", "Screenshot whole screen"],
  ["window", "Screenshot window"],
  ["record_screen", "Set up screen recording"],
  ["record_window", "Set up window recording"],
  ["record_area", "Set up area recording"],
  ["copy_image", "Copy image"],
  ["copy_text", "Copy selected text"],
  ["color", "Read color"],
  ["copy_color", "Copy color"],
  ["open_library", "Open library"],
  ["open_editor", "Open editor"],
  ["open_settings", "Open settings"],
];

const SUGGESTION_LABELS: Record<string, string> = {
  bookmark: "Bookmark page",
  open_library: "Open Library",
  open_editor: "Open Editor",
  open_settings: "Open Settings",
  region: "Selected area",
  screen: "Whole screen",
  window: "Window screenshot",
  record_screen: "Set up screen recording",
  record_window: "Set up window recording",
  record_area: "Set up area recording",
  copy_image: "Copy image",
  copy_text: "Copy text",
  color: "Read color",
  copy_color: "Copy color",
};

const TARGET_MEANINGS: Record<Target, string> = {
  capture_window: "Window under the pointer; no lasso needed",
  page: "Front page on this display; no lasso needed",
  window: "Opens the app window; no lasso needed",
  selection_or_screen: "Selected area, or the whole display if no lasso was attempted",
  selection_required: "Requires a completed lasso",
  screen: "Whole display, even when a lasso is present",
  selection_or_pointer: "Center of the selected area, or the pointer if no lasso was attempted",
};

const LEVELS = { high: "High match", suggestion: "Suggestion only", ambiguous: "Ambiguous", none: "No match" } as const;

export function answerTitle(r: VoiceCommandTest): string {
  if (r.action === "region" && r.target === "selection_or_screen") return "Screenshot";
  if (r.action === "search_library") return "Search library";
  return ACTION_LABELS.find(([a]) => a === r.action)?.[1] ?? "No action";
}

export function modeLine(r: VoiceCommandTest): string {
  if (r.mode === "model") return "Suggested by your thinking model · confirmation required";
  return r.action ? "Phrase match · runs directly" : "Try a different phrase";
}

export const targetMeaning = (r: VoiceCommandTest) => (r.target ? TARGET_MEANINGS[r.target] : null);

export function contextLine(r: VoiceCommandTest): string | null {
  if (!r.context) return null;
  const prefix = r.mode === "model" ? "Original request: " : r.action === "search_library" ? "Searches for: " : "Your note: ";
  return prefix + r.context;
}

export function confidenceLine(r: VoiceCommandTest): string {
  const { score, level } = r.confidence;
  return `${score}/100 · ${level === "high" && score === 100 ? "Exact match" : LEVELS[level]}`;
}

export const suggestionLine = (s: { phrase: string; action: string; score: number }) =>
  `“${s.phrase}” · ${SUGGESTION_LABELS[s.action] ?? s.action} · ${s.score}/100`;

export interface ReferenceCategory {
  title: string;
  summary: string;
  entries: { label: string; phrase: string; hint: string }[];
  note?: string;
}

export const COMMAND_REFERENCE: ReferenceCategory[] = [
  {
    title: "Capture & copy",
    summary: "Screenshots, images and text",
    entries: [
      { label: "Screenshot an area", phrase: "Screenshot this", hint: "Also: “capture this”, “screenshot the selection”" },
      { label: "Screenshot the screen", phrase: "Take a full screenshot", hint: "Also: “screenshot the whole screen”, “capture the screen”" },
      { label: "Screenshot a window", phrase: "Capture this window", hint: "Also: “screenshot this window”, “grab the window”" },
      { label: "Copy image", phrase: "Copy this", hint: "Also: “copy this image”, “copy the selection”" },
      { label: "Copy text", phrase: "Copy this text", hint: "Also: “copy the text”, “grab this text”" },
    ],
  },
  {
    title: "Video recording",
    summary: "Choose a source and open recording setup",
    entries: [
      { label: "Record a display", phrase: "Record this screen", hint: "Also: “record the screen”, “start a screen recording”" },
      { label: "Record a window", phrase: "Record this window", hint: "Also: “record the window”, “start a window recording”" },
      { label: "Record an area", phrase: "Record this area", hint: "Also: “record the selection”, “record this region”" },
    ],
    note: "When no recording is active, these commands open setup. Choose audio and press Start when ready. During a recording, use the pause, resume, or stop commands below.",
  },
  {
    title: "Colors",
    summary: "Pick a color or copy its value",
    entries: [
      { label: "Read color", phrase: "Grab this color", hint: "Also: “what color is this”, “pick this color”" },
      { label: "Copy color", phrase: "Copy this color", hint: "Also: “copy the color”, “copy the hex code”" },
    ],
    note: "Uses the center of the selected area, or the pointer when there is no selection.",
  },
  {
    title: "Bookmarks & windows",
    summary: "Save a page or open a Quorbit window",
    entries: [
      { label: "Bookmark page", phrase: "Bookmark this page", hint: "Also: “save this page”, “bookmark this”" },
      { label: "Open library", phrase: "Open library", hint: "Also: “show the library”, “open my captures”" },
      { label: "Open editor", phrase: "Open editor", hint: "Also: “show the editor”, “start editing”" },
      { label: "Open settings", phrase: "Open settings", hint: "Also: “show settings”, “open preferences”" },
    ],
    note: "No selection needed for these commands.",
  },
];

export const EXAMPLES = ["Screenshot this", "Copy this text", "Bookmark this page"];
