// The tour's rules: slides, suggestions and the readiness lines.
import { describe, expect, it } from "vitest";
import { SettingsSchema } from "../../records/settings";
import { FRESH_SETTINGS_RECORD } from "../settings/store";
import { clampStep, offeredSuggestions, readyLine, slides, voiceLine, type Readiness } from "./tour";

const settings = (patch: Record<string, unknown> = {}) =>
  SettingsSchema.read({ ...FRESH_SETTINGS_RECORD, ...patch }, "settings");

const nothing = { screen: "not_granted", accessibility: "not_granted", keyboard_shortcuts: "not_granted", event_posting: "not_granted", microphone: "unavailable" } as const;
const everything = { screen: "granted", accessibility: "granted", keyboard_shortcuts: "granted", event_posting: "granted", microphone: "granted" } as const;
const readySpeech = { ready: true, downloading: false, error: null, installed: true, runtime_state: "ready", backend_available: true, model_state: "installed" as const };

describe("tour", () => {
  it("has six slides on Linux, without the screenshot folder slide, and clamps steps", () => {
    expect(slides().map((s) => s.id)).toEqual(["welcome", "demo", "permissions", "shortcuts", "speech", "screenshots", "ready"]);
    expect(slides("linux")[4].description).toBe("Choose a shortcut, a microphone and a speech model. Speech stays on your computer.");
    expect(clampStep(-1, 6)).toBe(0);
    expect(clampStep(9, 6)).toBe(5);
  });

  it("offers no suggestion whose chord another shortcut holds", () => {
    const taken = settings({ capture_region_hot_key: null, capture_window_hot_key: null, capture_full_screen_hot_key: null, capture_text_hot_key: null, pick_color_hot_key: null, open_library_hot_key: { key_code: 19, modifiers: 4608, key_label: "2" } });
    expect(offeredSuggestions(taken).map(([k]) => k)).toEqual([
      "capture_region_hot_key",
      "capture_window_hot_key",
      "capture_full_screen_hot_key",
      "pick_color_hot_key",
    ]);
  });

  it("reads readiness as the voice and last slides say it", () => {
    const none: Readiness = { permissions: nothing, speech: { ready: false, downloading: false, error: null, installed: false, runtime_state: undefined, backend_available: undefined, model_state: undefined }, error: null };
    expect(voiceLine(none)).toBe("Allow Screen Recording, Microphone, Keyboard access to try voice.");
    expect(readyLine(none)).toBe("Enable screen access to try a capture. Voice and AI edits are optional.");
    const all: Readiness = { permissions: everything, speech: readySpeech, error: null };
    expect(voiceLine(all)).toBe("Voice is ready. You’ll try it on the last slide.");
    expect(readyLine(all)).toBe("Everything’s ready.");
    expect(voiceLine({ ...all, speech: { ...readySpeech, installed: false, ready: false } })).toBe("Download a speech model to try voice.");
    expect(voiceLine({ permissions: null, speech: null, error: "down" })).toBe("Voice status unavailable. We’ll keep checking.");
  });
});
