// Settings search: the ranking of "mic" and "hotkey", hidden rows and no match.
import { describe, expect, it } from "vitest";
import { SettingsSchema } from "../../records/settings";
import { FRESH_SETTINGS_RECORD } from "./store";
import { entryPath, entryTitle, normalize, search, searchEntries } from "./search";

const settings = (patch: Record<string, unknown> = {}) => SettingsSchema.read({ ...FRESH_SETTINGS_RECORD, ...patch }, "settings");

describe("settings search", () => {
  it("ranks the title that starts with the query first, then list order", () => {
    const results = search(searchEntries(settings()), "mic").slice(0, 3);
    expect(results.map((e) => [entryTitle(e), entryPath(e)])).toEqual([
      ["Microphone", "Permissions › Permissions"],
      ["Dictation input", "Voice › Microphone"],
      ["Input level", "Voice › Microphone"],
    ]);
  });

  it("finds every shortcut row by hotkey, in list order", () => {
    const titles = search(searchEntries(settings({ dictation_command_mode: false })), "hotkey").map(entryTitle);
    expect(titles).toEqual([
      "Voice capture",
      "Voice rectangle",
      "Dictate",
      "Capture region",
      "Capture window",
      "Capture screen",
      "Capture text",
      "Pick color",
      "Stop video recording",
      "Open clipboard history",
      "Open Library",
      "Open Editor",
      "Open Settings",
      "Dictate",
      "Open clipboard history",
    ]);
    expect(search(searchEntries(settings({ dictation_command_mode: true })), "hotkey").map(entryTitle)).toContain("Command Mode");
  });

  it("needs every word to match and normalises marks and apostrophes", () => {
    expect(search(searchEntries(settings()), "mic zebra")).toEqual([]);
    expect(normalize("  Café’s  “Rock” ")).toBe("cafes rock");
    expect(search(searchEntries(settings()), "").length).toBe(0);
  });
});
