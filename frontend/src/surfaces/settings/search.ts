// Settings search: the list of searchable groups and rows, in the order the sections
// show them, and the scoring that ranks them for a query.
//
// An entry matches when every query word begins some word of one of its fields; a word
// counts the weight of the best field it matches (row label 4, group title 2 when there
// is a row, section 1, keywords 1), plus 10 when the title starts with the whole query.
import { platformConventions } from "../../platform/conventions";
import type { Settings } from "../../records/settings";

export type SectionId =
  | "general"
  | "capture"
  | "shortcuts"
  | "voice"
  | "models"
  | "clipboard"
  | "permissions"
  | "updates"
  | "privacy";

export const SECTIONS: { id: SectionId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "capture", label: "Capture" },
  { id: "shortcuts", label: "Shortcuts" },
  { id: "voice", label: "Voice" },
  { id: "models", label: "Models" },
  { id: "clipboard", label: "Clipboard" },
  { id: "permissions", label: "Permissions" },
  { id: "updates", label: "Updates" },
  { id: "privacy", label: "About" },
];
export const sectionLabel = (id: SectionId) => SECTIONS.find((s) => s.id === id)!.label;

export interface SearchEntry {
  section: SectionId;
  group: string;
  label?: string;
  keywords: string;
}

const HOTKEY = "hotkey keyboard";

// [group, label, keywords] per section; a row of null label stands for the whole group.
type Row = [string, string | null, string];
const TABLE: [SectionId, Row[]][] = [
  [
    "general",
    [
      ["Startup", "Launch at login", "login boot autostart open automatically"],
      ["Startup", "Show in taskbar", "dock panel icon"],
      ["Appearance", "Highlight color", "accent colour theme"],
      ["Appearance", "Taskbar icon", "dock app icon"],
      ["Notifications", "Show cards and notifications on", "display monitor screen"],
      ["Notifications", "Close cards automatically after", "dismiss timeout"],
      ["Breaks", "Eye breaks", "eyes rest 20 20 20 strain reminder timer look away health"],
      ["Breaks", "Movement breaks", "stand walk stretch reminder health"],
      ["Getting Started", "Setup guide", "onboarding tour tutorial welcome help"],
      ["Import", "Import from Ostrand", "ostrand import clipboard library bring over another app"],
    ],
  ],
  [
    "capture",
    [
      ["Saving", "Save copies to", "folder directory location"],
      ["Saving", "Also save screenshots as files", "png disk folder"],
      ["Saving", "Copy captures to the clipboard", "copy paste automatic"],
      ["Saving", "Copy colors as", "hex rgb colour"],
      ["After Capturing", "Show quick preview", "thumbnail card"],
      ["After Capturing", platformConventions().playFeedback, "shutter audio feedback"],
      ["After Capturing", "Show cards and notifications on", "display monitor screen"],
      ["Privacy", "Hide Quorbit while capturing", "hide windows"],
    ],
  ],
  [
    "shortcuts",
    [
      ["Voice", "Voice capture", `${HOTKEY} push to talk lasso`],
      ["Voice", "Voice rectangle", `${HOTKEY} box area`],
      ["Dictation", "Dictate", `${HOTKEY} type speech`],
      ["Dictation", "Command Mode", `${HOTKEY} rewrite`],
      ["Capture", "Capture region", `${HOTKEY} area screenshot`],
      ["Capture", "Capture window", `${HOTKEY} screenshot`],
      ["Capture", "Capture screen", `${HOTKEY} full screenshot`],
      ["Capture", "Capture text", `${HOTKEY} ocr recognize`],
      ["Capture", "Pick color", `${HOTKEY} colour eyedropper hex`],
      ["Capture", "Stop video recording", `${HOTKEY} record`],
      ["Clipboard History", "Open clipboard history", `${HOTKEY} paste`],
      ["Windows", "Open Library", `${HOTKEY} captures`],
      ["Windows", "Open Editor", `${HOTKEY} annotate`],
      ["Windows", "Open Settings", `${HOTKEY} preferences`],
    ],
  ],
  [
    "voice",
    [
      ["Microphone", "Dictation input", "mic device headset airpods input"],
      ["Microphone", "Input level", "mic test meter volume loud"],
      ["While You Speak", "Lower other audio", "duck ducking volume music videos quiet fade mute"],
      ["Dictation", "Dictation", "type speech"],
      ["Dictation", "Dictate", `${HOTKEY} type speech`],
      ["Dictation", "Smart Polish", "filler punctuation clean"],
      ["Dictation", "App-aware formatting", "format apps"],
      ["Dictation", "Command Mode", "rewrite edit"],
      ["Dictation", "Thinking model", "ai model"],
      ["Personal Vocabulary", null, "words names terms spelling"],
      ["Replacements", null, "expand snippets text"],
      ["Try a Command", null, "test phrase"],
      ["Command Reference", null, "commands list help"],
      ["During Video Recording", "Pause", "recording voice"],
      ["During Video Recording", "Resume", "recording voice"],
      ["During Video Recording", "Stop and save", "recording voice"],
      ["Custom Phrases", null, "commands own phrases"],
    ],
  ],
  [
    "models",
    [
      ["Speech", null, "whisper cohere transcription recognition"],
      ["Thinking Model", "Model", "ai gemma llm"],
      ["Thinking Model", "Use on-screen text for AI edits", "ocr grounding"],
      ["Local Models", null, "download gguf"],
    ],
  ],
  [
    "clipboard",
    [
      ["Clipboard History", "Keep a clipboard history", "copy paste"],
      ["Clipboard History", "Open clipboard history", `${HOTKEY} paste`],
      ["Clipboard History", "Show in Library", "library"],
      ["Keeping Entries", "Keep entries forever", "retention"],
      ["Keeping Entries", "Keep entries for", "retention days"],
      ["Keeping Entries", "Most entries", "limit count"],
      ["Keeping Entries", "Most storage", "limit size megabytes"],
      ["Passwords and Sensitive Apps", "Remember passwords and keys", "secrets"],
      ["Passwords and Sensitive Apps", "Forget them after", "secrets minutes"],
      ["Excluded Apps", null, "ignore apps"],
      ["History", "Clear history", "delete erase"],
    ],
  ],
  [
    "permissions",
    [
      ["Permissions", "Screen Recording", "capture access privacy"],
      ["Permissions", "Accessibility", "access privacy context scrolling"],
      ["Permissions", "Keyboard access", "shortcuts input access"],
      ["Permissions", "Microphone", "mic access privacy"],
    ],
  ],
  [
    "updates",
    [
      ["Software Update", null, "version check"],
      ["Automatic Updates", "Automatically check for updates", "version"],
      ["Automatic Updates", "Automatically download updates", "version"],
    ],
  ],
  [
    "privacy",
    [
      ["Privacy", null, "data internet network ai local offline"],
      ["Get Help", "Report a problem", "support email bug"],
      ["Get Help", "Debug report", "logs diagnostics support"],
    ],
  ],
];

// The entries the page offers now: rows a setting hides are left out ("Command Mode"
// under Shortcuts only while Command Mode is on; the Breaks rows when breaks are not
// supported here).
export function searchEntries(settings: Settings | null, options: { breaksSupported?: boolean } = {}): SearchEntry[] {
  const out: SearchEntry[] = [];
  for (const [section, rows] of TABLE)
    for (const [group, label, keywords] of rows) {
      if (section === "shortcuts" && label === "Command Mode" && !settings?.dictation_command_mode) continue;
      if (group === "Breaks" && options.breaksSupported === false) continue;
      out.push(label ? { section, group, label, keywords } : { section, group, keywords });
    }
  return out;
}

// Compatibility decomposition, marks removed, lower case, apostrophes dropped, runs of
// other characters as one space, trimmed.
export function normalize(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase()
    .replace(/['’]/g, "")
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();
}

export const entryTitle = (e: SearchEntry) => e.label ?? e.group;
export const entryPath = (e: SearchEntry) =>
  e.label ? `${sectionLabel(e.section)} › ${e.group}` : sectionLabel(e.section);

export function search(entries: SearchEntry[], query: string): SearchEntry[] {
  const q = normalize(query);
  if (!q) return [];
  const words = q.split(" ");
  const scored: { entry: SearchEntry; score: number; index: number }[] = [];
  entries.forEach((entry, index) => {
    const fields: [string, number][] = [
      [entryTitle(entry), 4],
      ...(entry.label ? ([[entry.group, 2]] as [string, number][]) : []),
      [sectionLabel(entry.section), 1],
      [entry.keywords, 1],
    ];
    const split = fields.map(([text, weight]) => [normalize(text).split(" "), weight] as const);
    let score = 0;
    for (const word of words) {
      let best = 0;
      for (const [fieldWords, weight] of split) if (fieldWords.some((w) => w.startsWith(word))) best = Math.max(best, weight);
      if (best === 0) return;
      score += best;
    }
    if (normalize(entryTitle(entry)).startsWith(q)) score += 10;
    scored.push({ entry, score, index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.map((s) => s.entry);
}
