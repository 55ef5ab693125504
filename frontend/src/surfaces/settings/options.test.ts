// The labels of the break rows' options, and the Highlight color row against the system accent.
import { expect, it } from "vitest";
import { describe } from "vitest";
import { EYE_LENGTHS, eyeLengthLabel, highlightRow, INTERVALS, intervalLabel, matchingSwatch, MOVEMENT_LENGTHS, movementLengthLabel, parseRgb } from "./options";

it("labels intervals and lengths as the rows show them", () => {
  expect(INTERVALS.map(intervalLabel)).toEqual([
    "5 minutes", "10 minutes", "15 minutes", "20 minutes", "25 minutes", "30 minutes", "45 minutes",
    "1 hour", "90 minutes", "2 hours", "3 hours", "4 hours",
  ]);
  expect(EYE_LENGTHS.map(eyeLengthLabel)[0]).toBe("10 seconds");
  expect(MOVEMENT_LENGTHS.map(movementLengthLabel)).toEqual([
    "30 seconds", "1 minute", "2 minutes", "3 minutes", "5 minutes", "10 minutes", "15 minutes",
  ]);
});

describe("highlight color and the system accent", () => {
  it.each<[string, [number, number, number] | null, string | null]>([
    ["an accent near the blue swatch", [53, 132, 228], "blue"],
    ["a grey accent", [120, 120, 125], "graphite"],
    ["the lime swatch's own colour: never lime, the nearest other hue", [202, 250, 54], "yellow"],
    ["a teal accent: no swatch within 30 degrees", [0, 200, 180], null],
    ["an orange accent", [233, 84, 32], "red"],
    ["no accent known", null, null],
  ])("%s", (_, accent, expected) => {
    expect(matchingSwatch(accent)).toBe(expected);
  });

  it("leaves the matching swatch out unless it is selected, and names it under Match System", () => {
    const blue: [number, number, number] = [53, 132, 228];
    const matched = highlightRow("system", blue);
    expect(matched.description).toBe("Match System (Blue)");
    expect(matched.shown.map(([v]) => v)).not.toContain("blue");
    expect(highlightRow("blue", blue).shown.map(([v]) => v)).toContain("blue");
    expect(highlightRow("system", null).description).toBe("Match System");
    expect(highlightRow("lime", blue).description).toBe("Lime");
    expect(parseRgb("rgba(53, 132, 228, 0.5)")).toEqual([53, 132, 228]);
    expect(parseRgb("canvastext")).toBeNull();
  });
});
