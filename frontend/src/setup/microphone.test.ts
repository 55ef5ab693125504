// The microphone picker's rules: how the shown level follows readings, the options for a
// saved microphone that is missing, and the description of each case.
import { describe, expect, it } from "vitest";
import { microphoneOptions, nextLevel, pickerDescription } from "./microphone";

describe("microphone picker rules", () => {
  it.each([
    [0.2, 0.6, 0.6], // louder: at once
    [0.6, 0.2, 0.7 * 0.6 + 0.3 * 0.2], // quieter: decays
    [0.5, 0.5, 0.5],
  ])("shown %d, reading %d → %d", (shown, reading, expected) => {
    expect(nextLevel(shown, reading)).toBeCloseTo(expected);
  });

  it("lists the default, each device (unnamed ones too) and a missing saved one", () => {
    const devices = [{ id: "a", name: " USB Mic " }, { id: "b", name: "" }];
    expect(microphoneOptions(devices, null)).toEqual([["", "System default"], ["a", "USB Mic"], ["b", "Unnamed microphone"]]);
    expect(microphoneOptions(devices, "gone").at(-1)).toEqual(["__not_connected__", "Not connected"]);
  });

  it("describes loading, the default, a chosen device and a missing one per form", () => {
    const devices = [{ id: "a", name: "USB Mic" }];
    expect(pickerDescription(null, "a", "settings", "system settings")).toBe("Looking for microphones…");
    expect(pickerDescription(devices, null, "settings", "system settings")).toBe("Follows the input selected in system settings.");
    expect(pickerDescription(devices, "a", "settings", "system settings")).toBe("Dictation always records from USB Mic.");
    expect(pickerDescription(devices, "x", "tour", "system settings")).toBe("The saved microphone isn’t connected. Using the system default.");
  });
});
